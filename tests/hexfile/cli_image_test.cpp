/*
 * Runs the command-line program's "image" command as a separate process and checks its exit code,
 * both output streams and the files it leaves behind. Each test writes its input into a temporary
 * folder of its own, starts the program through RunCli and lists the folder with Names, so that a
 * stray or missing file shows. Where bytes or checksums matter, the expected values come from
 * loading the same file inside the test process, not from constants. Exit codes tell the failures
 * apart: 1 for a file that does not load, 4 for an output that cannot be written, 64 for a wrong
 * combination of options.
 */
#include <gtest/gtest.h>

#include "json_capture.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include "hexfile/crc32.h"
#include "support/files.h"
#include "support/process.h"
#include "test_support.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

using hexfile_test::ReadWholeFile;
using hexfile_test::TempDir;

struct CliRun {
  int exitCode = -1;
  std::string out;       // as text: this system's line ends read as "\n"
  std::string err;       // as text
  std::string outBytes;  // as written
};

// Puts the program and "image" before args, so tests pass just what follows the command. The
// output is kept twice: as text for comparing messages, and untouched in outBytes for binary data.
CliRun RunCli(const TempDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {MARDIKO_CLI, "image"};
  argv.insert(argv.end(), args.begin(), args.end());
  const ProgramRun ran = RunProgram(argv, dir.Path().string());
  CaptureCliJson(args, AsText(ran.out));
  return {ran.exitCode, AsText(ran.out), AsText(ran.err), ran.out};
}

// Sorted, because directory_iterator gives no fixed order and the tests compare whole lists.
// Folders are listed too, but not what is in them; stdout.txt and stderr.txt are left out so that
// they never count as output of the command.
std::vector<std::string> Names(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    const std::string name = entry.path().filename().string();
    if (name != "stdout.txt" && name != "stderr.txt") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// 01 02 03 04 at 0x0010, then a type 04 record that sets the upper address half to 0x0001, so the
// byte 0xAA lands at 0x10000. The last address is rounded up to end in 0xF: 0x1000F, an image of
// 0x10010 = 65552 bytes. One byte thus lies beyond the first 0x4000, which makes the region and
// the whole image differ.
const std::string kFirmware = ":0400100001020304E2\n:020000040001F9\n:01000000AA55\n:00000001FF\n";

TEST(CliImage, WritesTheDownloadRegionOrTheWholeImage) {
  const TempDir dir;
  const std::string file = dir.Write("fw.hex", kFirmware);
  const hexfile_test::Loaded loaded = hexfile_test::LoadFile(file);
  ASSERT_EQ(loaded.lastAddress, 0x1000Fu);

  const std::string region = (dir.Path() / "region.bin").string();
  CliRun run = RunCli(dir, {file, "-o", region});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Without --all just the first 0x4000 bytes are written, so the 0xAA at 0x10000 is not among
  // them.
  EXPECT_EQ(ReadWholeFile(region), std::string(loaded.bytes.begin(), loaded.bytes.begin() + 0x4000));
  EXPECT_NE(run.out.find("0x0001000F"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("65552 bytes"), std::string::npos) << run.out;

  const std::string whole = (dir.Path() / "whole.bin").string();
  run = RunCli(dir, {file, "-o", whole, "--all"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadWholeFile(whole), std::string(loaded.bytes.begin(), loaded.bytes.end()));
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"fw.hex", "region.bin", "whole.bin"}));
  EXPECT_EQ(RunCli(dir, {file, "--all"}).exitCode, 64);  // --all says what -o writes
}

TEST(CliImage, FailedLoadWritesNothing) {
  const TempDir dir;
  // Both records hold the same bytes, whose sum is 0x1E; 0xE2 brings it to 0x100, low byte zero,
  // while 0xE3 leaves 1. The good first line shows that one valid record is not enough for any
  // output.
  const std::string file = dir.Write("bad.hex", ":0400100001020304E2\n:0400100001020304E3\n");
  // The output exists beforehand, so the test also catches a program that empties it before the
  // load has succeeded.
  const std::string out = dir.Write("out.bin", "previous");
  const CliRun run = RunCli(dir, {file, "-o", out, "--all"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "checksum error in line 2.\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadWholeFile(out), "previous");
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"bad.hex", "out.bin"}));
}

TEST(CliImage, WriteFailureLeavesNoPartialFile) {
  const TempDir dir;
  const std::string file = dir.Write("fw.hex", kFirmware);
  std::filesystem::create_directory(dir.Path() / "folder");
  // Two ways to fail: the parent folder does not exist, and the path itself is a folder. The
  // listing afterwards shows that "missing" was not created and that no temporary file stayed in
  // either place.
  for (const std::string& out : {(dir.Path() / "missing" / "out.bin").string(), (dir.Path() / "folder").string()}) {
    SCOPED_TRACE(out);
    const CliRun run = RunCli(dir, {file, "-o", out});
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_NE(run.err.find("cannot write " + out + ": "), std::string::npos) << run.err;
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"folder", "fw.hex"}));
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "folder"));
  }
  // With --json the error is in the object only.
  const std::string out = (dir.Path() / "folder").string();
  const CliRun json = RunCli(dir, {file, "-o", out, "--json"});
  EXPECT_EQ(json.exitCode, 4);
  EXPECT_EQ(json.err, "");
  // dump() gives the text in quotes; the closing quote is dropped below, because the reason for
  // the failure follows the colon and is not compared.
  const std::string error = nlohmann::json("cannot write " + out + ": ").dump();  // the path's '\\' escaped
  EXPECT_NE(json.out.find(R"("error":)" + error.substr(0, error.size() - 1)), std::string::npos) << json.out;
}

TEST(CliImage, JsonSummary) {
  const TempDir dir;
  const std::string file = dir.Write("fw.hex", kFirmware);
  const hexfile_test::Loaded loaded = hexfile_test::LoadFile(file);
  // The text takes 54 characters and its end zero, 28 for the first pair, a comma, and 25 for the
  // second, so it fits in 64.
  char crcs[64];
  std::snprintf(crcs, sizeof crcs, R"("downloadCrc32":"0x%08X","imageCrc32":"0x%08X")",
                Crc32(loaded.bytes.data(), 0x4000), Crc32(loaded.bytes.data(), loaded.bytes.size()));
  CliRun run = RunCli(dir, {file, "--json"});
  EXPECT_EQ(run.exitCode, 0);
  // Compared as one string, which fixes the order of the keys, the absence of spaces and the line
  // end as well as the values. Addresses are decimal numbers here: 65551 is 0x1000F.
  EXPECT_EQ(run.out, R"({"command":"image","outcome":"success","ok":true,"file":)" + nlohmann::json(file).dump() +
                         R"(,"startAddress":0,"lastAddress":65551,"imageSize":65552,)" + crcs +
                         R"(,"output":null,"bytesWritten":0,"error":null,"exitCode":0})"
                         "\n");

  // Count 04 calls for 18 digits after the colon: 8 of header, 8 of data and 2 of checksum. There
  // are 16, so the checksum is missing.
  const std::string bad = dir.Write("bad.hex", ":0400100001020304\n");
  run = RunCli(dir, {bad, "--json"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "") << "with --json the message is in the object only";
  // A failed load has no image to describe, so addresses, checksums and output fields are absent,
  // not null.
  EXPECT_EQ(run.out, R"({"command":"image","outcome":"load_failed","ok":false,"file":)" + nlohmann::json(bad).dump() +
                         R"(,"error":"record too short in line 1.","exitCode":1})"
                         "\n");
}

// "-" is standard output, as for other tools: the bytes go there unchanged, the
// summary to standard error, and no file named "-" is made.
TEST(CliImage, DashWritesTheBytesToStandardOutput) {
  const TempDir dir;
  const std::string file = dir.Write("fw.hex", kFirmware);
  const hexfile_test::Loaded loaded = hexfile_test::LoadFile(file);
  for (const bool all : {false, true}) {
    std::vector<std::string> args = {file, "-o", "-"};
    if (all) args.emplace_back("--all");
    const CliRun run = RunCli(dir, args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // outBytes, not out: the text form has its line ends converted, which could alter image bytes.
    EXPECT_EQ(run.outBytes, std::string(loaded.bytes.begin(), loaded.bytes.begin() + (all ? 0x10010 : 0x4000)));
    EXPECT_NE(run.err.find("lastAddress:     0x0001000F"), std::string::npos) << run.err;
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"fw.hex"}));
  }
}

// File names are 8-bit text: a UTF-8 name and a Latin-1 one both come out as
// valid JSON, the UTF-8 one as it is and each stray byte as its Latin-1 character.
TEST(CliImage, JsonKeepsEightBitFileNames) {
  if (!FileNamesAreBytes()) GTEST_SKIP() << "file names here are text in the system's code page, not bytes";
  const TempDir dir;
  struct Row {
    std::string name;
    std::string inJson;  // as UTF-8 in the parsed object
  };
  // The second name ends in a lone 0xE9, which becomes U+00E9, the same character the first spells
  // in UTF-8. The third has the first two bytes of a three-byte sequence; with the last one
  // missing, they turn into U+00E2 and U+0082, two bytes each in UTF-8.
  for (const Row& row : {Row{"caf\xc3\xa9.hex", "caf\xc3\xa9.hex"}, Row{"caf\xe9.hex", "caf\xc3\xa9.hex"},
                         Row{"\xe2\x82.hex", "\xc3\xa2\xc2\x82.hex"}}) {
    const std::string file = dir.Write(row.name, kFirmware);
    const CliRun run = RunCli(dir, {file, "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // An assertion, since parse would throw on the text that accept turns down.
    ASSERT_TRUE(nlohmann::json::accept(run.out)) << run.out;
    EXPECT_EQ(nlohmann::json::parse(run.out)["file"], (dir.Path() / row.inJson).string());
    std::filesystem::remove(file);
  }
}

#ifndef _WIN32
// An output that is not a plain file is written to, never replaced; a symbolic link stays and
// the file it names gets the bytes, replaced in its own folder.
TEST(CliImage, SpecialOutputsAreWrittenInPlaceAndLinksThrough) {
  const TempDir dir;
  const std::string file = dir.Write("fw.hex", kFirmware);
  const std::filesystem::path target = dir.Path() / "images" / "fw.bin";
  std::filesystem::create_directory(target.parent_path());
  const std::filesystem::path link = dir.Path() / "latest.bin";
  // The link's target is relative and counts from the link's own folder, not from the working
  // directory.
  std::filesystem::create_symlink("images/fw.bin", link);
  CliRun run = RunCli(dir, {file, "-o", link.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadWholeFile(target.string()).size(), 0x4000u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target.parent_path()), {}), 1);  // no temporary

  // A FIFO: its reader gets the bytes (16 KiB fit its buffer), and it stays a FIFO.
  const std::string fifo = (dir.Path() / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The reader is opened before the program starts, so the program finds one when it opens the
  // pipe to write. O_NONBLOCK lets this open return at once, though nobody is writing yet.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  run = RunCli(dir, {file, "-o", fifo});
  std::string piped;
  char buffer[4096];
  // The program has ended by now, so once the pipe is drained read returns 0 and the loop stops.
  for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) piped.append(buffer, static_cast<std::size_t>(n));
  ::close(reader);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(piped.size(), 0x4000u);
  struct stat info {};
  // lstat looks at the name itself, so a link put in the pipe's place would not pass for it.
  ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));

  // A device node: a null device of our own, so the system's is never at stake.
  const std::string null = (dir.Path() / "null").string();
  // Device 1, 3 is the null device on Linux. Creating a node needs privileges, and GTEST_SKIP
  // leaves the test at once, so this part comes last, after the link and the pipe have been
  // checked.
  if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "no device nodes here (not root)";
  // Nothing can be read back from a null device, so the exit code and the kind of node are all
  // there is to check.
  run = RunCli(dir, {file, "-o", null});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(::lstat(null.c_str(), &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}
#endif

}  // namespace
