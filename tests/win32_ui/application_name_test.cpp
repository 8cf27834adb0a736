// The message boxes' caption on Windows: the executable's name without its extension,
// cut at the last real backslash in a double-byte code page, where the trail byte of
// a character may be 0x5C.
#include <gtest/gtest.h>
#include <mbctype.h>

#include <string>

#include "application_name.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

TEST(ApplicationName, IsTheExecutablesNameInADoubleByteCodePage) {
  ASSERT_EQ(_setmbcp(932), 0) << "the Japanese code page is needed for this test";
  // In code page 932 "\x95\x5C" is one character, and so is each pair of "\x83\x5C\x83\x74\x83\x67".
  const struct {
    std::string executable;
    std::string name;
  } cases[] = {
      {"C:\\Tools\\\x95\x5C.exe", "\x95\x5C"},
      {"C:\\Tools\\\x83\x5C\x83\x74\x83\x67.exe", "\x83\x5C\x83\x74\x83\x67"},
      {"C:\\\x95\x5C\\MARDIKO.exe", "MARDIKO"},
      {"C:\\Tools\\upd.new.exe", "upd.new"},
      {"MARDIKO.exe", "MARDIKO"},
  };
  for (const auto& c : cases) EXPECT_EQ(ApplicationNameOf(c.executable), c.name) << c.executable;
  _setmbcp(_MB_CP_ANSI);
}

}  // namespace
