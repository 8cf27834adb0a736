// Malformed firmware files made at test time: each load ends in its one message (or in success
// where the content is valid), leaves no image behind on failure, and stays within the memory
// the file and its image need. Each load runs in a child process, so a crash is a failed case
// and, outside the sanitizer build, an address-space limit turns any allocation past the bound
// into a failed case too.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "hexfile/firmware_image.h"
#include "support.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

#if defined(__SANITIZE_ADDRESS__)
#define MARDIKO_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MARDIKO_UNDER_ASAN 1
#endif
#endif

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr unsigned kHangSeconds = 30;  // no load of these files may take anywhere near this long
// What a load may take beyond the file's copy and the image: stdio, the piece reader, slack.
constexpr std::uint64_t kOverheadBytes = 64 * kMiB;

#ifndef MARDIKO_UNDER_ASAN
std::uint64_t VirtualBytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmSize:") {
      std::uint64_t kib = 0;
      status >> kib;
      return kib * 1024;
    }
    status.ignore(4096, '\n');
  }
  return 0;
}
#endif

struct LoadResult {
  bool exitedNormally = false;
  int result = 1;                     // LoadHexImage's, 1 when the child did not report
  std::vector<std::string> messages;  // what it showed
  bool imageUntouched = false;        // after a failure
  bool imageSane = false;             // after a success
  std::vector<std::uint8_t> probe;    // image bytes at the probe addresses, after a success
};

// Loads path in a child process limited to its present size plus bound bytes of address space.
LoadResult LoadInChild(const std::string& path, std::uint64_t bound, const std::vector<std::uint32_t>& probes) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    alarm(kHangSeconds);  // a load that hangs ends as a failed case
#ifndef MARDIKO_UNDER_ASAN
    const rlim_t limit = VirtualBytes() + bound;
    const rlimit r{limit, limit};
    setrlimit(RLIMIT_AS, &r);
#else
    (void)bound;  // the sanitizer reserves its shadow memory up front: no limit to set
#endif
    RecordingBox box;
    FirmwareImage image{};
    const int result = LoadHexImage(path, image, box);
    std::string report = std::to_string(result) + "\n";
    const bool untouched = image.startAddress == 0 && image.lastAddress == 0 && image.buffer == nullptr;
    const bool sane = image.buffer != nullptr && image.lastAddress >= 0x3FFF && (image.lastAddress & 0xF) == 0xF;
    report += std::string(untouched ? "1" : "0") + (sane ? "1" : "0") + "\n";
    for (const std::uint32_t address : probes) {
      const int byte = sane && address <= image.lastAddress ? image.buffer[address] : -1;
      report += std::to_string(byte) + " ";
    }
    report += "\n";
    for (const std::string& m : box.messages) report += m + "\n";
    ReleaseImageBuffer(image);
    (void)!write(out[1], report.data(), report.size());
    _exit(0);
  }
  close(out[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);

  LoadResult r;
  r.exitedNormally = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::istringstream in(report);
  std::string flags;
  if (!(in >> r.result >> flags) || flags.size() != 2) return r;
  r.imageUntouched = flags[0] == '1';
  r.imageSane = flags[1] == '1';
  in.ignore(4096, '\n');
  std::string probeLine;
  std::getline(in, probeLine);
  std::istringstream probeBytes(probeLine);
  for (int byte = 0; probeBytes >> byte;) r.probe.push_back(static_cast<std::uint8_t>(byte));
  for (std::string line; std::getline(in, line);) r.messages.push_back(line);
  return r;
}

// A record-check message names the line: "<text> in line <n>."
bool IsRecordFaultMessage(const std::string& text) {
  for (const char* start :
       {"invalid character in line ", "record too short in line ", "count error in line ", "checksum error in line "}) {
    if (text.rfind(start, 0) == 0) return text.back() == '.';
  }
  return false;
}

std::string Data(std::uint16_t address, const std::vector<std::uint8_t>& bytes) {
  return HexRecordLine(0, address, bytes);
}
std::string Linear(std::uint16_t upper) {
  return HexRecordLine(4, 0, {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)});
}
std::string Segment(std::uint16_t segment) {
  return HexRecordLine(2, 0, {static_cast<std::uint8_t>(segment >> 8), static_cast<std::uint8_t>(segment)});
}

// An S3 record with its checksum.
std::string S3(std::uint32_t address, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(data.size() + 5),
                                     static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
                                     static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (const std::uint8_t b : bytes) sum += b;
  bytes.push_back(static_cast<std::uint8_t>(~sum));
  std::string line = "S3";
  char cell[3];
  for (const std::uint8_t b : bytes) {
    std::snprintf(cell, sizeof cell, "%02X", b);
    line += cell;
  }
  return line + "\n";
}

std::string RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// What a case must end in.
enum class Ends {
  Success,           // the content is valid: no message
  RecordFault,       // one record-check message
  MemoryAllocation,  // "Memory allocation error."
  AnyOneMessage,     // junk: success, or exactly one of the loader's messages
};

struct BadFile {
  const char* name;
  std::function<std::string()> content;
  Ends ends;
  std::uint64_t imageBytes = 0x4000;                                // the image a success builds, for the memory bound
  std::vector<std::pair<std::uint32_t, std::uint8_t>> placed = {};  // bytes a success must hold
};

void PrintTo(const BadFile& f, std::ostream* out) {
  *out << f.name;
}

const std::string kValid = Data(0x0000, {0x01, 0x02, 0x03, 0x04});

std::vector<BadFile> Corpus() {
  std::vector<BadFile> files;
  const std::string whole = kValid + Data(0x0010, {0xAA, 0xBB}) + std::string(kHexEnd);
  // Cut inside every record: the last line is then a record too short for its count, or a file
  // that simply ends early.
  for (const std::size_t cut : {std::size_t{3}, std::size_t{9}, kValid.size() - 3, kValid.size() + 5}) {
    files.push_back({"TruncatedAt", [whole, cut] { return whole.substr(0, cut); }, Ends::RecordFault});
  }
  files.push_back({"BinaryJunk1MiB", [] { return RandomBytes(kMiB, 1); }, Ends::AnyOneMessage});
  files.push_back({"BinaryJunkLineMarks",
                   [] {
                     std::string junk = RandomBytes(256 * 1024, 2);
                     for (std::size_t i = 0; i < junk.size(); i += 97) junk[i] = i % 2 ? ':' : '\n';
                     return junk;
                   },
                   Ends::AnyOneMessage});
  files.push_back({"HugeLineWithoutLineFeed", [] { return std::string(8 * kMiB, '7'); }, Ends::Success});
  files.push_back({"HugeRecordLine", [] { return ":" + std::string(4 * kMiB, 'F'); }, Ends::RecordFault});
  for (const std::size_t length : {std::size_t{538}, std::size_t{539}, std::size_t{540}, std::size_t{1078}}) {
    files.push_back({"CommentLineAround539",
                     [length] { return std::string(length, ';') + "\n" + kValid + std::string(kHexEnd); },
                     Ends::Success,
                     0x4000,
                     {{0x0000, 0x01}, {0x0003, 0x04}}});
  }
  files.push_back({"CtrlZEndsTheFile",
                   [] { return kValid + "\x1A" + Data(0x0020, {0x55}) + std::string(kHexEnd); },
                   Ends::Success,
                   0x4000,
                   {{0x0000, 0x01}, {0x0020, 0xFF}}});
  files.push_back({"CtrlZInsideARecord",
                   [] {
                     return ":0400000001\x1A"
                            "0203F6\n" +
                            Data(0x0030, {0x66});
                   },
                   Ends::AnyOneMessage});
  files.push_back({"NulInsideARecord",
                   [] {
                     return std::string(
                                ":04000000\0"
                                "01020304F2\n",
                                21) +
                            kValid;
                   },
                   Ends::AnyOneMessage});
  files.push_back({"NulBytesOnly", [] { return std::string(64 * 1024, '\0'); }, Ends::Success});
  files.push_back({"NulLineBeforeRecords",
                   [] { return std::string(100, '\0') + "\n" + kValid; },
                   Ends::Success,
                   0x4000,
                   {{0x0002, 0x03}}});
  // Addresses at every boundary: the image sizes, 64 KiB, the largest image, 32 bits.
  files.push_back({"LastByteAt3FFF", [] { return Data(0x3FFF, {0x42}); }, Ends::Success, 0x4000, {{0x3FFF, 0x42}}});
  files.push_back({"FirstByteAt4000", [] { return Data(0x4000, {0x43}); }, Ends::Success, 0x4010, {{0x4000, 0x43}}});
  files.push_back({"RecordAcross64KiB",
                   [] {
                     return Data(0xFFFE, {0x01, 0x02, 0x03, 0x04});
                   },
                   Ends::Success,
                   0x10010,
                   {{0xFFFE, 0x01}, {0x10001, 0x04}}});
  files.push_back({"SegmentTopAcross1MiB",
                   [] {
                     return Segment(0xFFFF) + Data(0xFFFF, {0x11, 0x22});
                   },
                   Ends::Success,
                   0x110000,
                   {{0x10FFEF, 0x11}, {0x10FFF0, 0x22}}});
  files.push_back({"LargestImage",
                   [] { return Linear(0x0FFF) + Data(0xFFFF, {0x99}); },
                   Ends::Success,
                   0x10000000,
                   {{0x0FFFFFFF, 0x99}}});
  files.push_back(
      {"OneByteAboveTheLargestImage", [] { return Linear(0x1000) + Data(0x0000, {0x99}); }, Ends::MemoryAllocation});
  files.push_back({"LinearTopOf32Bits", [] { return Linear(0xFFFF) + Data(0xFFF0, {0x01}); }, Ends::MemoryAllocation});
  // A record that runs past 4 GiB must neither wrap to address 0 nor fit in 32 bits.
  files.push_back({"LinearRecordPast4GiB",
                   [] {
                     return Linear(0xFFFF) + Data(0xFFFE, {1, 2, 3, 4});
                   },
                   Ends::MemoryAllocation});
  files.push_back({"S3RecordPast4GiB", [] { return S3(0xFFFFFFFE, {1, 2, 3, 4}); }, Ends::MemoryAllocation});
  files.push_back({"S3AtLastAddress", [] { return S3(0xFFFFFFFF, {1}); }, Ends::MemoryAllocation});
  return files;
}

class BadFiles : public testing::TestWithParam<BadFile> {};

TEST_P(BadFiles, EndInOneMessageWithinTheMemoryBound) {
  const BadFile& f = GetParam();
  TempDir dir;
  const std::string content = f.content();
  const std::string path = dir.Write("fw.hex", content);
  std::vector<std::uint32_t> probes;
  for (const auto& [address, byte] : f.placed) probes.push_back(address);
  // The image is all a load may hold beyond its fixed overhead: no copy of the file's text.
  const LoadResult r = LoadInChild(path, f.imageBytes + kOverheadBytes, probes);

  ASSERT_TRUE(r.exitedNormally) << "the load crashed";
  switch (f.ends) {
    case Ends::Success:
      EXPECT_EQ(r.result, 0) << (r.messages.empty() ? "" : r.messages[0]);
      EXPECT_TRUE(r.messages.empty());
      EXPECT_TRUE(r.imageSane);
      for (std::size_t i = 0; i < f.placed.size(); ++i) {
        EXPECT_EQ(r.probe[i], f.placed[i].second) << "address " << f.placed[i].first;
      }
      return;
    case Ends::RecordFault:
      EXPECT_EQ(r.result, -1);
      ASSERT_EQ(r.messages.size(), 1u);
      EXPECT_TRUE(IsRecordFaultMessage(r.messages[0])) << r.messages[0];
      break;
    case Ends::MemoryAllocation:
      EXPECT_EQ(r.result, -1);
      EXPECT_EQ(r.messages, std::vector<std::string>{"Memory allocation error."});
      break;
    case Ends::AnyOneMessage:
      if (r.result == 0) {
        EXPECT_TRUE(r.messages.empty());
        EXPECT_TRUE(r.imageSane);
        return;
      }
      EXPECT_EQ(r.result, -1);
      ASSERT_EQ(r.messages.size(), 1u);
      EXPECT_TRUE(IsRecordFaultMessage(r.messages[0])) << r.messages[0];
      break;
  }
  EXPECT_TRUE(r.imageUntouched) << "a failed load changed the caller's image";
}

INSTANTIATE_TEST_SUITE_P(Corpus, BadFiles, testing::ValuesIn(Corpus()), [](const testing::TestParamInfo<BadFile>& row) {
  return std::string(row.param.name) + "_" + std::to_string(row.index);
});

// 100 MB of comment lines before one record: loaded in one go without keeping the text (it
// would not fit the bound), the record placed, quickly.
TEST(BadFilesAtScale, HundredMegabytesOfComments) {
  TempDir dir;
  const std::string path = (dir.Path() / "comments.hex").string();
  {
    std::ofstream out(path, std::ios::binary);
    const std::string line = "; a comment line that the loader keeps but never decodes, padded out to 64\n";
    std::string block;
    while (block.size() < kMiB) block += line;
    for (int i = 0; i < 100; ++i) out << block;
    out << Data(0x1234, {0x5A}) << kHexEnd;
  }
  const std::uint64_t size = std::filesystem::file_size(path);
  ASSERT_GE(size, 100 * kMiB);
  const auto start = std::chrono::steady_clock::now();
  const LoadResult r = LoadInChild(path, 0x4000 + kOverheadBytes, {0x1234});
  std::printf("100 MB of comments: loaded in %lld ms\n", static_cast<long long>(ElapsedMs(start)));
  ASSERT_TRUE(r.exitedNormally);
  EXPECT_EQ(r.result, 0) << (r.messages.empty() ? "" : r.messages[0]);
  EXPECT_TRUE(r.messages.empty());
  ASSERT_EQ(r.probe.size(), 1u);
  EXPECT_EQ(r.probe[0], 0x5A);
}

// A file of many read blocks where memory is short: whatever the load can have (room for its
// blocks or not), it places the records or says "Memory allocation error.", and never crashes.
TEST(BadFilesAtScale, ManyBlocksWithLittleMemory) {
#ifdef MARDIKO_UNDER_ASAN
  GTEST_SKIP() << "no address-space limit under the sanitizer";
#endif
  TempDir dir;
  std::string content;
  while (content.size() < 3 * kMiB) content += std::string(70, ';') + "\n" + Data(0x0100, {0x11, 0x22});
  content += Data(0x2000, {0x5A}) + std::string(kHexEnd);
  const std::string path = dir.Write("blocks.hex", content);
  for (const std::uint64_t bound : {kMiB / 8, kMiB / 2, 2 * kMiB, 6 * kMiB, 12 * kMiB, 24 * kMiB, 40 * kMiB}) {
    SCOPED_TRACE(bound);
    const LoadResult r = LoadInChild(path, bound, {0x0101, 0x2000});
    ASSERT_TRUE(r.exitedNormally) << "the load crashed";
    if (r.result != 0) {
      EXPECT_EQ(r.messages, std::vector<std::string>{"Memory allocation error."});
      continue;
    }
    EXPECT_TRUE(r.messages.empty());
    ASSERT_EQ(r.probe.size(), 2u);
    EXPECT_EQ(r.probe[0], 0x22);
    EXPECT_EQ(r.probe[1], 0x5A);
  }
}

// A named pipe with no writer, picked as the firmware file: the load must end in its one message
// instead of waiting for a writer that never comes (the window would hang on "Start").
TEST(BadFilesAtScale, ANamedPipeEndsInOneMessageWithoutWaitingForAWriter) {
  TempDir dir;
  const std::string path = (dir.Path() / "fw.hex").string();
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  const LoadResult r = LoadInChild(path, kOverheadBytes, {});
  ASSERT_TRUE(r.exitedNormally) << "the load hung or crashed";
  EXPECT_LE(ElapsedMs(start), 5000);
  EXPECT_EQ(r.result, -1);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_TRUE(r.messages[0] == "file open error." || r.messages[0] == "_filelength error.") << r.messages[0];
  EXPECT_TRUE(r.imageUntouched);
}

}  // namespace
