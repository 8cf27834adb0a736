// The platform's services in the command line's UTF-8 path mode, under Wine: names
// that the ANSI code page can't hold open, are written and are cut where they should
// be; and a name with an unpaired surrogate, which Windows allows (Wine does not),
// comes back whole from its UTF-8.
#include <gtest/gtest.h>
#include <mbctype.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/os_services.h"
#include "platform/path_text.h"
#include "platform/windows_utf8.h"
#include "support/temp_dir.h"

namespace mardiko {
namespace {

class Utf8Paths : public ::testing::Environment {
 public:
  void SetUp() override { UseUtf8Paths(); }
};
const auto* const g_mode = ::testing::AddGlobalTestEnvironment(new Utf8Paths);

std::string ReadAll(std::FILE* file) {
  std::string text;
  char buffer[256];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}

TEST(Utf8PathMode, NamesOutsideTheCodePageWork) {
  const TempDir dir;
  const std::wstring folder = dir.Path().wstring();
  const struct {
    const wchar_t* name;
    const char* what;
  } names[] = {{L"\u8868\u793A\u30D5\u30A9\u30EB\u30C0", "Japanese"}, {L"M\u00FCller \u00C4", "German"}};
  for (const auto& n : names) {
    const std::string sub = Utf8Argument((folder + L"\\" + n.name).c_str());
    ASSERT_TRUE(MakeFolders(sub)) << n.what;
    EXPECT_TRUE(IsFolder(sub)) << n.what;
    const std::string file = sub + "\\" + Utf8Argument(n.name) + ".bin";
    ASSERT_EQ(ReplaceFileAtomically(file, "image", 5), "") << n.what;
    EXPECT_TRUE(IsFileWritable(file)) << n.what;
    // The system sees the very name, UTF-16 as given.
    const std::wstring wide = folder + L"\\" + n.name + L"\\" + n.name + L".bin";
    EXPECT_NE(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES) << n.what;
    std::FILE* read = OpenFileForReading(file);
    ASSERT_NE(read, nullptr) << n.what;
    EXPECT_EQ(ReadAll(read), "image") << n.what;
    AppendFile log;
    ASSERT_EQ(log.Open(sub + "\\log"), "") << n.what;
    EXPECT_EQ(log.Append("line\n"), "") << n.what;
  }
}

TEST(Utf8PathMode, FullPathsKeepTheirNames) {
  // A full path is the same UTF-8 again, never that UTF-8 read as another code page.
  const TempDir dir;
  const std::wstring folder = dir.Path().wstring();
  ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
  const std::string base = Utf8Argument(folder.c_str());
  EXPECT_EQ(FullPath(Utf8Argument(L"M\u00FCller.hex")), base + Utf8Argument(L"\\M\u00FCller.hex"));
  EXPECT_EQ(FullPath(Utf8Argument(L"\u8868\\..\\.\\fw/M\u00FCller \u00C4.hex")),
            base + Utf8Argument(L"\\fw\\M\u00FCller \u00C4.hex"));
  EXPECT_EQ(FullPath(Utf8Argument(L"C:\\\u8868\\fw.hex")), Utf8Argument(L"C:\\\u8868\\fw.hex"));
  SetCurrentDirectoryW(L"C:\\");
}

TEST(Utf8PathMode, EveryUtf16NameComesBackWhole) {
  for (const std::wstring& name :
       {std::wstring(L"\xD800lone"), std::wstring(L"end\xDBFF"), std::wstring(L"\xDC00\xD800"),
        std::wstring(L"pair \xD83D\xDE00"), std::wstring(L"\u8868.hex")}) {
    EXPECT_EQ(WideText(Utf8Argument(name.c_str())), name);
  }
  // A pair is one character in UTF-8, as the JSON and a pipe show it.
  EXPECT_EQ(Utf8Argument(L"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(WideText("\xFF"), L"\xFFFD");  // no character: the replacement character
}

TEST(Utf8PathMode, FileNamesAreCutAtRealSeparatorsOnly) {
  // UTF-8 continuation bytes are lead bytes of code page 932; they must not hide a
  // backslash as they would in that code page.
  ASSERT_EQ(_setmbcp(932), 0);
  const std::string path = Utf8Argument(L"C:\\\u3041\u3041\\fw.hex");
  EXPECT_EQ(path.substr(FileNameOffset(path)), "fw.hex");
  _setmbcp(_MB_CP_ANSI);
}

}  // namespace
}  // namespace mardiko
