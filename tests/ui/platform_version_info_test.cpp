// The version-information services and the About box's two lines, read from
// executables with and without the embedded block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "about_box.h"
#include "mardiko_version.h"
#include "platform/version_info.h"
#include "ui_support.h"

namespace {

// Builds version blocks in memory, looks values up in them by path, and checks the two About box
// lines that ReadAboutLines takes from executables. TwoTranslations gives the shared contents: its
// translation list names 0409/04E4 first while its string tables are stored the other way round,
// so a test can tell whether a lookup follows the list or the storage order. ExecutableWithBlock
// puts such a block into a real executable, which takes the same contents through the file reading
// too.
VersionBlockContents TwoTranslations() {
  VersionBlockContents contents;
  contents.fileVersion[0] = 1;
  contents.fileVersion[1] = 14;
  contents.fileVersion[2] = 1;
  // Element 0 is left at its initial value, and the query test expects it to be zero:
  // productVersionMS is 0x0000000E.
  contents.productVersion[1] = 14;
  contents.translations = {{0x0409, 0x04E4}, {0x0411, 0x04B0}};
  // Only the 0411 table has a LegalCopyright, so a lookup that fell back from one table to the
  // other would show up as "(c) second".
  contents.stringTables = {{0x0411, 0x04B0, {{"Comments", "second"}, {"LegalCopyright", "(c) second"}}},
                           {0x0409, 0x04E4, {{"Comments", "V9  [ 1 Jan 2000]"}}}};
  return contents;
}

std::string Query(const std::vector<BYTE>& block, const char* path) {
  LPVOID value = nullptr;
  unsigned int length = 0;
  if (!VerQueryValueA(block.data(), path, &value, &length)) return "<none>";
  return std::string(static_cast<const char*>(value), length);
}

TEST(VersionInfo, QueriesTheTreeByPath) {
  const std::vector<BYTE> block = BuildVersionBlock(TwoTranslations());
  ASSERT_FALSE(block.empty());
  EXPECT_EQ(Query(block, "\\StringFileInfo\\041104b0\\Comments"), "second");
  // Names and hex digits match in any case: the test above asks for 041104b0 in small letters,
  // this one mixes both.
  EXPECT_EQ(Query(block, "\\stringfileinfo\\040904E4\\COMMENTS"), "V9  [ 1 Jan 2000]");
  EXPECT_EQ(Query(block, "\\StringFileInfo\\040904e4\\LegalCopyright"), "<none>");
  EXPECT_EQ(Query(block, "\\StringFileInfo\\00000000\\Comments"), "<none>");

  LPVOID value = nullptr;
  unsigned int length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
  // Two translations of two 16-bit words each: 2 * 2 * 2 = 8 bytes.
  ASSERT_EQ(length, 8u);
  WORD words[4];
  // The value points into a byte vector, so it is copied out and nothing depends on its alignment.
  std::memcpy(words, value, sizeof words);
  EXPECT_EQ(words[0], 0x0409);
  EXPECT_EQ(words[1], 0x04E4);

  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
  ASSERT_EQ(length, sizeof(VersionFixedInfo));
  VersionFixedInfo fixed{};
  std::memcpy(&fixed, value, sizeof fixed);
  EXPECT_EQ(fixed.signature, kVersionFixedSignature);
  // Each half packs two numbers, the first in the high 16 bits: 1 and 14 give 0x0001000E, and the
  // following 1 and 0 give 0x00010000.
  EXPECT_EQ(fixed.fileVersionMS, 0x0001000Eu);
  EXPECT_EQ(fixed.fileVersionLS, 0x00010000u);
  EXPECT_EQ(fixed.productVersionMS, 0x0000000Eu);
}

TEST(VersionInfo, CorruptLengthsAreRejected) {
  const std::vector<BYTE> good = BuildVersionBlock(TwoTranslations());
  // Every node's length word set beyond its parent, one at a time: no query
  // may read outside the block (ASan would say so), and each either fails or
  // still finds a sound node.
  for (std::size_t at = 4; at + 1 < good.size(); at += 4) {  // the root's own length is the caller's bound
    // A fresh copy each round keeps the damage to one word, so that one broken length can't hide
    // the effect of another.
    std::vector<BYTE> bad = good;
    // Read in little-endian order the two bytes make 0x7FFF, or 32767.
    bad[at] = 0xFF;
    bad[at + 1] = 0x7F;
    for (const char* path : {"\\StringFileInfo\\041104b0\\LegalCopyright", "\\VarFileInfo\\Translation", "\\"}) {
      LPVOID value = nullptr;
      unsigned int length = 0;
      // Success is allowed, because the damaged word may lie in a part of the tree that this path
      // never enters. What counts is that the value lies wholly inside the block.
      if (VerQueryValueA(bad.data(), path, &value, &length)) {
        const auto* p = static_cast<const BYTE*>(value);
        EXPECT_GE(p, bad.data());
        EXPECT_LE(p + length, bad.data() + bad.size());
      }
    }
  }
}

TEST(AboutLines, ComeFromTheRealExecutable) {
  const AboutLines lines = ReadAboutLines(MARDIKO_EXECUTABLE);
  EXPECT_EQ(lines.version, "MARDIKO Version V1.14  [ 7 Dec 2012]");
  EXPECT_EQ(lines.copyright, MARDIKO_COPYRIGHT);

  // Starts at 1 so that the zero checked below proves that the call wrote to it.
  DWORD handle = 1;
  const DWORD size = GetFileVersionInfoSizeA(MARDIKO_EXECUTABLE, &handle);
  EXPECT_EQ(handle, 0u);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  // One byte less than the reported size must already be refused.
  EXPECT_FALSE(GetFileVersionInfoA(MARDIKO_EXECUTABLE, 0, size - 1, block.data())) << "too small a buffer";
  ASSERT_TRUE(GetFileVersionInfoA(MARDIKO_EXECUTABLE, 0, size, block.data()));
  EXPECT_EQ(Query(block, "\\StringFileInfo\\041104b0\\FileVersion"), "1, 14, 1, 0");
  EXPECT_EQ(Query(block, "\\StringFileInfo\\041104b0\\ProductVersion"), "1, 14, 0, 0");
  EXPECT_EQ(Query(block, "\\StringFileInfo\\041104b0\\CompanyName"), MARDIKO_COMPANY);
  EXPECT_EQ(Query(block, "\\StringFileInfo\\041104b0\\OriginalFilename"), "MARDIKO.EXE");
  EXPECT_EQ(Query(block, "\\StringFileInfo\\041104b0\\SpecialBuild"), "");
}

TEST(AboutLines, EmptyWithoutABlock) {
  TempDir dir;
  WriteWholeFile(dir.File("text"), std::string(4096, 'x'));
  // The first seven bytes are a valid start of an ELF file and the rest of the header is 0xFF, so
  // its offsets and counts are huge and must be checked before use. The literal is split after
  // \x7f because the E of ELF would otherwise be read as another hex digit.
  WriteWholeFile(dir.File("elf-head"), std::string("\x7f"
                                                   "ELF\x02\x01\x01",
                                                   7) +
                                           std::string(100, '\xff'));
  for (const std::string& file : {std::string(MARDIKO_BLOCKLESS_EXECUTABLE), dir.File("text"), dir.File("elf-head"),
                                  dir.File("missing"), dir.Path().string()}) {
    const AboutLines lines = ReadAboutLines(file.c_str());
    EXPECT_EQ(lines.version, "") << file;
    EXPECT_EQ(lines.copyright, "") << file;
    EXPECT_EQ(GetFileVersionInfoSizeA(file.c_str(), nullptr), 0u) << file;
  }
}

// An executable with a block of our own making, put into its section by objcopy.
std::string ExecutableWithBlock(const TempDir& dir, const std::string& name, const std::vector<BYTE>& block) {
  const std::string blob = dir.File(name + ".bin");
  WriteWholeFile(blob, std::string(block.begin(), block.end()));
  const std::string out = dir.File(name);
  // The single quotes hold each path together as one argument if it contains spaces.
  const std::string command = std::string("'") + MARDIKO_OBJCOPY + "' --add-section " + kVersionSectionName + "='" +
                              blob + "' '" + MARDIKO_BLOCKLESS_EXECUTABLE + "' '" + out + "' 2>/dev/null";
  // An empty name reports the failure, so the caller can skip the test where objcopy doesn't work.
  return std::system(command.c_str()) == 0 ? out : std::string{};
}

TEST(AboutLines, OnlyTheFirstTranslationCounts) {
  TempDir dir;
  VersionBlockContents noComments = TwoTranslations();
  // Index 1 is the 0409/04E4 table, the one that the first translation names.
  noComments.stringTables[1].strings = {{"LegalCopyright", "(c) first"}};
  VersionBlockContents noTranslation = TwoTranslations();
  noTranslation.translations.clear();

  struct Case {
    const char* name;
    VersionBlockContents contents;
    const char* version;
    const char* copyright;
  };
  // With no Comments in the first translation's table the version line is empty altogether,
  // without a bare "MARDIKO Version " and without the "second" of the other table. With an empty
  // translation list neither table is used, although both are still in the block.
  const Case cases[] = {
      {"first", TwoTranslations(), "MARDIKO Version V9  [ 1 Jan 2000]", ""},
      {"nocomments", noComments, "", ""},
      {"notranslation", noTranslation, "", ""},
  };
  for (const Case& c : cases) {
    const std::string file = ExecutableWithBlock(dir, c.name, BuildVersionBlock(c.contents));
    if (file.empty()) GTEST_SKIP() << "objcopy could not build the fixture";
    const AboutLines lines = ReadAboutLines(file.c_str());
    EXPECT_EQ(lines.version, c.version) << c.name;
    EXPECT_EQ(lines.copyright, c.copyright) << c.name;
  }
}

}  // namespace
