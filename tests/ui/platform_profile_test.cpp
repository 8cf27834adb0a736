// The settings file: what a read finds and what a write keeps.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "platform/settings_file.h"
#include "ui_support.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

// Pins down how ReadSetting and WriteSetting treat a settings file, with a fresh TempDir for each
// test. Two tables drive the parameterized suites: one stores a file's text and reads a single
// value from it, the other writes a single value and compares the file's whole text. The plain
// tests cover what a row can't show, such as inodes, links, folders and refused writes. Get turns
// a null default into an empty string, so a row without a default expects "" when nothing is
// found.
std::string Get(const std::string& file, const char* section, const char* key, const char* def = nullptr) {
  return ReadSetting(file, section, key, def != nullptr ? def : "");
}

struct ReadCase {
  const char* name;
  std::optional<std::string> content;  // nullopt: no file
  const char* section;
  const char* key;
  const char* def;
  std::string expected;
  // gtest finds this friend by argument-dependent lookup and prints the row's name in a failure,
  // not the raw bytes of the struct.
  friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class ProfileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileRead, FindsTheValue) {
  TempDir dir;
  const std::string file = dir.File("m.ini");
  // A row without content leaves the path missing, which is a different case from an empty file.
  if (GetParam().content) WriteWholeFile(file, *GetParam().content);
  EXPECT_EQ(Get(file, GetParam().section, GetParam().key, GetParam().def), GetParam().expected);
}

// A key that is present beats the default even when its value is empty: EmptyValue expects "", not
// "d". The default is trimmed like a value, so " dflt " comes back as "dflt". CommentIsNoKey asks
// for ";Filename" itself, which would match if the comment line were split at its '='. One
// matching outer pair of quotes goes and no more: ""x"" becomes "x" with its inner quotes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileRead,
    ::testing::Values(
        ReadCase{"Plain", "[Setting]\nFilename=/w/fw.hex\n", "Setting", "Filename", nullptr, "/w/fw.hex"},
        ReadCase{"NamesIgnoreCase", "[SETTING]\r\nfileNAME = /w/a b.hex \t\r\n", "setting", "FileName", nullptr,
                 "/w/a b.hex"},
        ReadCase{"FirstSectionAndKeyWin", "[Setting]\nFilename=1\nFilename=2\n[Setting]\nFilename=3\n", "Setting",
                 "Filename", nullptr, "1"},
        ReadCase{"KeyOfAnotherSection", "[Other]\nFilename=x\n[Setting]\nName=y\n", "Setting", "Filename", "d", "d"},
        ReadCase{"CommentIsNoKey", "[Setting]\n;Filename=x\n", "Setting", ";Filename", nullptr, ""},
        ReadCase{"NoFile", std::nullopt, "Setting", "Filename", nullptr, ""},
        ReadCase{"NoFileDefault", std::nullopt, "Setting", "Filename", " dflt ", "dflt"},
        ReadCase{"NoLastNewline", "[Setting]\nFilename=/x", "Setting", "Filename", nullptr, "/x"},
        ReadCase{"EmptyValue", "[Setting]\nFilename=\n", "Setting", "Filename", "d", ""},
        ReadCase{"QuotesAreDropped", "[Setting]\nFilename = \"/tmp/quoted file.hex\" \n", "Setting", "Filename",
                 nullptr, "/tmp/quoted file.hex"},
        ReadCase{"SingleQuotesToo", "[Setting]\nFilename='/a b'\n", "Setting", "Filename", nullptr, "/a b"},
        ReadCase{"OnlyOnePair", "[Setting]\nFilename=\"\"x\"\"\n", "Setting", "Filename", nullptr, "\"x\""},
        ReadCase{"UnmatchedQuotesStay", "[Setting]\nFilename=\"/a b'\n", "Setting", "Filename", nullptr, "\"/a b'"},
        ReadCase{"LoneQuoteStays", "[Setting]\nFilename=\"\n", "Setting", "Filename", nullptr, "\""}),
    [](const auto& row) { return row.param.name; });

// The value has 5001 characters, more than a path buffer of 4096 would hold, so a reader with a
// fixed buffer would cut it and fail here.
TEST(ProfileRead, LongValueIsReadWhole) {
  TempDir dir;
  const std::string path = "/" + std::string(5000, 'p');
  WriteWholeFile(dir.File("m.ini"), "[S]\nK=" + path + "\n");
  EXPECT_EQ(Get(dir.File("m.ini"), "S", "K"), path);
}

TEST(ProfileRead, UnreadableFilesGiveTheDefault) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("dir.ini"));
  // On Linux a folder can be opened for reading and only the read itself fails, so checking the
  // open alone would not be enough to get the default.
  EXPECT_EQ(Get(dir.File("dir.ini"), "S", "K", "d"), "d");
  // Far beyond any settings file: not read at all.
  WriteWholeFile(dir.File("big.ini"), "[S]\nK=v\n" + std::string(2 * 1024 * 1024, ';'));
  // K=v stands at the very start, so a reader that took just the first part of the file would
  // return "v".
  EXPECT_EQ(Get(dir.File("big.ini"), "S", "K"), "");
}

struct WriteCase {
  const char* name;
  std::optional<std::string> before;  // nullopt: no file
  const char* section;
  const char* key;
  const char* value;
  std::string after;
  friend void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }
};

class ProfileWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWrite, KeepsEveryOtherLine) {
  TempDir dir;
  const std::string file = dir.File("m.ini");
  // Without a before text, WriteSetting has to create the file itself.
  if (GetParam().before) WriteWholeFile(file, *GetParam().before);
  EXPECT_TRUE(WriteSetting(file, GetParam().section, GetParam().key, GetParam().value));
  EXPECT_EQ(ReadWholeFile(file), GetParam().after);
}

// The replaced line is written anew from the caller's key: "  FILENAME = old " becomes
// "Filename=new", while the header keeps its own spelling, [setting]. A last line without a
// newline stays that way if it isn't touched, but gets one before a section is appended, or the
// header would run on as "y=3[Setting]". A new key goes after the section's last filled line, so
// the blank line before [b] still separates the two.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileWrite,
    ::testing::Values(
        WriteCase{"NewFile", std::nullopt, "Setting", "Filename", "/w/fw.hex", "[Setting]\nFilename=/w/fw.hex\n"},
        WriteCase{"EmptyValueIsWritten", std::nullopt, "Setting", "Filename", "", "[Setting]\nFilename=\n"},
        WriteCase{"ReplacesInPlace", "; mine\n[a]\nx=1\n\n[setting]\n  FILENAME = old \nOther=2\n[b]\ny=3", "Setting",
                  "Filename", "new", "; mine\n[a]\nx=1\n\n[setting]\nFilename=new\nOther=2\n[b]\ny=3"},
        WriteCase{"KeepsCrLf", "[Setting]\r\nFilename=old\r\n[b]\r\ny=3\r\n", "Setting", "Filename", "new",
                  "[Setting]\r\nFilename=new\r\n[b]\r\ny=3\r\n"},
        WriteCase{"AddsKeyBeforeBlankLines", "[Setting]\nOther=2\n\n[b]\n", "Setting", "Filename", "v",
                  "[Setting]\nOther=2\nFilename=v\n\n[b]\n"},
        WriteCase{"AddsSectionAfterUnterminatedLine", "[b]\ny=3", "Setting", "Filename", "v",
                  "[b]\ny=3\n[Setting]\nFilename=v\n"}),
    [](const auto& row) { return row.param.name; });

TEST(ProfileWrite, ReplacesTheFileWholeAndKeepsItsMode) {
  TempDir dir;
  const std::string file = dir.File("m.ini");
  WriteWholeFile(file, "[Setting]\nFilename=old\n");
  // 0640 is neither the 0600 that mkstemp gives nor the 0644 of a common umask, so the mode can't
  // come out right by chance.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);

  ASSERT_TRUE(WriteSetting(file, "Setting", "Filename", "new"));
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  // The mask keeps the permission bits and drops the file type, which st_mode holds as well.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  // A new file that is written while the old one still exists must have another inode number, so a
  // changed number shows that the text was complete before it took over the name.
  EXPECT_NE(after.st_ino, before.st_ino) << "written in place, not renamed over";
  // No temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

// A read-only file is not replaced behind its permission's back: the write
// fails and the file keeps its text and its inode (root included, who passes
// every permission check).
TEST(ProfileWrite, ReadOnlyFileIsLeftAsItIs) {
  TempDir dir;
  const std::string file = dir.File("m.ini");
  WriteWholeFile(file, "[Setting]\nFilename=old\n");
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);

  // A rename needs write permission on the folder only, and this folder is writable. The write
  // must therefore look at the file's own mode and refuse.
  EXPECT_FALSE(WriteSetting(file, "Setting", "Filename", "new"));
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0444u);
  EXPECT_EQ(ReadWholeFile(file), "[Setting]\nFilename=old\n");
  // The refusal must not leave a half-made temporary file in the folder either.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(ProfileWrite, WritesThroughALink) {
  TempDir dir;
  WriteWholeFile(dir.File("real.ini"), "[Setting]\nFilename=old\n");
  std::filesystem::create_symlink(dir.File("real.ini"), dir.File("link.ini"));
  // Renaming a new file over link.ini would turn the link into a regular file and leave real.ini
  // with the old text. The link has to be followed before the replacement is made.
  ASSERT_TRUE(WriteSetting(dir.File("link.ini"), "Setting", "Filename", "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.ini")));
  EXPECT_EQ(ReadWholeFile(dir.File("real.ini")), "[Setting]\nFilename=new\n");
}

TEST(ProfileWrite, FailuresLeaveTheOldFile) {
  TempDir dir;
  // No folder can be made there.
  WriteWholeFile(dir.File("plain"), "");
  // A regular file already has the name that the folder would need, so creating the folder fails
  // for root too.
  EXPECT_FALSE(WriteSetting(dir.File("plain/m.ini"), "Setting", "Filename", "v"));
  // The settings path is a folder.
  std::filesystem::create_directory(dir.File("dir.ini"));
  EXPECT_FALSE(WriteSetting(dir.File("dir.ini"), "Setting", "Filename", "v"));
  // A line break would write a line of its own into the file.
  const std::string file = dir.File("m.ini");
  WriteWholeFile(file, "[Setting]\nFilename=old\n");
  // Written as it is, this value would end the Filename line after "a" and open a section [Evil]
  // that later reads would find.
  EXPECT_FALSE(WriteSetting(file, "Setting", "Filename", "a\n[Evil]\nb"));
  // The line "File=name=v" would read back as the key File with the value "name=v", so a key with
  // '=' can't be stored.
  EXPECT_FALSE(WriteSetting(file, "Setting", "File=name", "v"));
  EXPECT_EQ(ReadWholeFile(file), "[Setting]\nFilename=old\n");
  // The three entries are plain, dir.ini and m.ini; a fourth would be a leftover of one of the
  // failed writes.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 3);
}

// The settings folder below the user's config folder may not exist yet.
TEST(ProfileWrite, MakesTheMissingFolder) {
  TempDir dir;
  // Two levels are missing here, config and mardiko below it, so making just the last folder would
  // fail.
  ASSERT_TRUE(WriteSetting(dir.File("config/mardiko/m.ini"), "Setting", "Filename", "v"));
  EXPECT_EQ(ReadWholeFile(dir.File("config/mardiko/m.ini")), "[Setting]\nFilename=v\n");
}

TEST(ProfileWrite, ReadsBackWhatItWrote) {
  TempDir dir;
  const std::string file = dir.File("m.ini");
  // Only the first '=' of a line ends the key, and a ';' inside a value starts no comment. Spaces
  // and brackets must survive as well.
  const std::string path = "/home/u/Firmware (v2)/fw=1;2.hex";
  ASSERT_TRUE(WriteSetting(file, "Setting", "Filename", path));
  EXPECT_EQ(Get(file, "Setting", "Filename"), path);
}

}  // namespace
