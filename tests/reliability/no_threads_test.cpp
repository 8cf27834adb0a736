// A large file is decoded in spans on threads of their own where the machine has processors
// enough (else read ahead on one), its image paged in on another, and `image -o` works out its
// CRC on another. Where no thread can be started (a process at its limit), the file is read and
// decoded in turn on the calling thread: the load and the command must give the same image and
// the same message every way, not crash. A seccomp filter in a child process makes every new
// thread fail as it would at the limit, with EAGAIN; an affinity of one processor makes the
// child choose the read-ahead.
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "hexfile/firmware_image.h"
#include "support.h"
#include "support/files.h"

namespace {

// From here on, this process can start no thread: clone3 is "not there" (so the C library
// falls back to clone) and clone with CLONE_THREAD fails with EAGAIN. New processes still work.
bool DenyNewThreads() {
#if defined(__x86_64__)
  constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
  return false;
#endif
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),  // the flags' low half
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

bool ThreadsAreDenied() {
  try {
    std::thread([] {}).join();
    return false;
  } catch (const std::system_error&) {
    return true;
  }
}

// A dense image of a few MiB as Intel HEX: a file of many read blocks, an image past its first MiB.
struct LargeFirmware {
  std::string text;
  std::vector<std::uint8_t> image;  // 0x300000 bytes, lastAddress 0x2FFFFF
};

LargeFirmware MakeLargeFirmware() {
  LargeFirmware fw;
  fw.image.resize(0x300000);
  std::mt19937 rng(11);
  for (auto& byte : fw.image) byte = static_cast<std::uint8_t>(rng());
  for (std::size_t at = 0; at < fw.image.size(); at += 16) {
    if (at % 0x10000 == 0) {
      const auto upper = static_cast<std::uint8_t>(at >> 16);
      fw.text += HexRecordLine(4, 0, {0, upper});
    }
    fw.text += HexRecordLine(0, static_cast<std::uint16_t>(at),
                             std::vector<std::uint8_t>(fw.image.begin() + static_cast<std::ptrdiff_t>(at),
                                                       fw.image.begin() + static_cast<std::ptrdiff_t>(at + 16)));
  }
  fw.text += kHexEnd;
  return fw;
}

// Runs body in a child that can start no thread; its exit code, or -1 when it did not exit.
template <typename Body>
int InChildWithoutThreads(Body body) {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(60);
    if (!DenyNewThreads()) _exit(90);
    if (!ThreadsAreDenied()) _exit(91);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs body in a child that may run on one processor only; its exit code, or -1.
template <typename Body>
int InChildOnOneProcessor(Body body) {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(60);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu() < 0 ? 0 : sched_getcpu(), &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(92);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Skips the test where this system has no seccomp filters to deny threads with.
#define SKIP_WITHOUT_SECCOMP()                                                                    \
  do {                                                                                            \
    if (InChildWithoutThreads([] { return 0; }) == 90) GTEST_SKIP() << "no seccomp filters here"; \
  } while (false)

TEST(NoThreads, LargeFileLoadsAsWithThem) {
  SKIP_WITHOUT_SECCOMP();
  const TempDir dir;
  const LargeFirmware fw = MakeLargeFirmware();
  const std::string path = dir.Write("large.hex", fw.text);
  const int code = InChildWithoutThreads([&] {
    RecordingBox box;
    FirmwareImage image{};
    if (LoadHexImage(path, image, box) != 0) return 1;
    const bool same = image.lastAddress == fw.image.size() - 1 &&
                      std::equal(fw.image.begin(), fw.image.end(), image.buffer) && box.messages.empty();
    ReleaseImageBuffer(image);
    return same ? 0 : 2;
  });
  EXPECT_EQ(code, 0) << "91: a thread started all the same; 1: the load failed; 2: a different image";
}

TEST(NoThreads, ImageCommandWritesTheSameImage) {
  SKIP_WITHOUT_SECCOMP();
  const TempDir dir;
  const LargeFirmware fw = MakeLargeFirmware();
  const std::string path = dir.Write("large.hex", fw.text);
  const std::string out = dir.File("out.bin");
  const std::string summary = dir.File("summary.txt");
  const auto run = [&] {
    const std::string command =
        std::string(MARDIKO_CLI) + " image " + path + " -o " + out + " --all > " + summary + " 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  ASSERT_EQ(run(), 0) << ReadWholeFile(summary);
  const std::string withThreads = ReadWholeFile(summary);
  std::filesystem::remove(out);
  // std::system starts a process, not a thread: it works without threads.
  EXPECT_EQ(InChildWithoutThreads(run), 0) << ReadWholeFile(summary);
  EXPECT_EQ(ReadWholeFile(summary), withThreads);  // the CRC-32s among it
  EXPECT_TRUE(ReadBinaryFile(out) == fw.image);
}

// One S-record of the given type (1, 2 or 3) with its checksum.
std::string SRecordLine(int type, std::uint32_t address, const std::vector<std::uint8_t>& data) {
  const int addressLength = type + 1;
  std::vector<std::uint8_t> bytes;
  bytes.push_back(static_cast<std::uint8_t>(addressLength + data.size() + 1));
  for (int i = addressLength - 1; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (const std::uint8_t byte : bytes) sum += byte;
  bytes.push_back(static_cast<std::uint8_t>(~sum));
  std::string line = "S" + std::to_string(type);
  for (const std::uint8_t byte : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", byte);
    line += pair;
  }
  return line + "\n";
}

// What a file of a few MiB may hold, mixed at random: Intel HEX data under type 2 and type 4
// bases that change now and then, S1/S2/S3 records, records that overwrite earlier ones,
// blank and comment lines, lines far longer than a read piece, CR LF and lone CR endings.
// Spans of the file then start under a base set far before them, inside long lines, and
// between the CR and LF of a line end.
enum class Ending { None, Fault, EndRecord, Eof };

std::string MixedFile(std::uint32_t seed, Ending ending) {
  std::mt19937 rng(seed);
  const auto below = [&rng](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
  std::string text;
  std::uint32_t base = 0;
  std::uint32_t offset = 0;
  std::vector<std::uint8_t> data;
  while (text.size() < (std::size_t{3} << 20)) {
    std::string line;
    const std::uint32_t kind = below(100);
    data.resize(1 + below(32));
    for (auto& byte : data) byte = static_cast<std::uint8_t>(rng());
    if (kind < 55) {
      line = HexRecordLine(0, static_cast<std::uint16_t>(offset), data);
      offset = (offset + static_cast<std::uint32_t>(data.size())) & 0xFFFF;
    } else if (kind < 58) {
      base = below(64);
      line = HexRecordLine(4, 0, {0, static_cast<std::uint8_t>(base)});
    } else if (kind < 59) {
      line = HexRecordLine(2, 0, {static_cast<std::uint8_t>(below(256)), 0});
    } else if (kind < 62) {
      offset = below(0x10000);  // a jump, and at times back over earlier data
    } else if (kind < 80) {
      const int type = 1 + static_cast<int>(below(3));
      const std::uint32_t limit = type == 1 ? 0x10000 : 0x400000;
      line = SRecordLine(type, below(limit), data);
    } else if (kind < 88) {
      line = "\n";
    } else if (kind < 96) {
      line = ";" + std::string(below(120), 'x') + "\n";
    } else {
      // Cut into pieces of 539, the last of them at times a record of its own.
      const std::size_t pieces = 1 + below(3);
      line = ";" + std::string(below(2) == 0 ? 539 * pieces - 1 : 400 + below(1600), 'x');
      line += below(2) == 0 ? SRecordLine(3, below(0x400000), data) : std::string("\n");
    }
    const std::uint32_t end = below(10);
    if (end < 2 && !line.empty() && line.back() == '\n') line.insert(line.size() - 1, "\r");
    if (end == 2 && line.size() > 1 && line[0] == ';') line.insert(line.size() - 1, "\r;");  // a lone CR
    text += line;
    if (ending != Ending::None && text.size() > (std::size_t{2} << 20) &&
        text.size() - line.size() <= (std::size_t{2} << 20)) {
      if (ending == Ending::Fault) text += ":0400100001020304E3\n";  // a bad checksum
      if (ending == Ending::EndRecord) text += kHexEnd;
      if (ending == Ending::Eof) text += "\x1A";
      // Whatever follows must not count, bad records among it.
      if (ending != Ending::Fault) text += ":0400100001020304E3\nS1 junk\n";
    }
  }
  return text;
}

// A load's outcome as bytes: the message (or none), then lastAddress and the image.
std::string LoadOutcome(const std::string& path) {
  RecordingBox box;
  FirmwareImage image{};
  const int result = LoadHexImage(path, image, box);
  std::string outcome = std::to_string(result) + "|";
  for (const std::string& message : box.messages) outcome += message + "|";
  if (result == 0) {
    outcome += std::to_string(image.lastAddress) + "|";
    outcome.append(reinterpret_cast<const char*>(image.buffer), std::size_t{image.lastAddress} + 1);
    ReleaseImageBuffer(image);
  }
  return outcome;
}

// The mixed files, loaded here and in a child with what it gets; the same outcome, byte for byte.
template <typename InChild>
void ExpectMixedFilesLoadAlike(InChild inChild) {
  const TempDir dir;
  const std::array<std::pair<std::uint32_t, Ending>, 6> cases{{{1, Ending::None},
                                                               {2, Ending::None},
                                                               {3, Ending::None},
                                                               {4, Ending::Fault},
                                                               {5, Ending::EndRecord},
                                                               {6, Ending::Eof}}};
  for (const auto& [seed, ending] : cases) {
    SCOPED_TRACE(seed);
    const std::string path = dir.Write("mixed.hex", MixedFile(seed, ending));
    const std::string here = LoadOutcome(path);
    const std::string saved = dir.File("child.out");
    ASSERT_EQ(inChild([&] {
                WriteWholeFile(saved, LoadOutcome(path));
                return 0;
              }),
              0);
    const std::string there = ReadWholeFile(saved);
    EXPECT_EQ(here.substr(0, 200), there.substr(0, 200));  // the message, readable
    EXPECT_TRUE(here == there) << "the images differ";
    if (ending == Ending::Fault) {
      EXPECT_NE(here.find("checksum error in line "), std::string::npos);
    } else {
      EXPECT_EQ(here.rfind("0|", 0), 0u) << here.substr(0, 200);
    }
  }
}

TEST(NoThreads, MixedFilesLoadAsWithThem) {
  SKIP_WITHOUT_SECCOMP();
  ExpectMixedFilesLoadAlike([](auto body) { return InChildWithoutThreads(body); });
}

// With one processor a large file is read ahead on one thread and decoded on the calling one
// (with many, in spans on several): the same outcome.
TEST(FewProcessors, MixedFilesLoadAsWithMany) {
  ExpectMixedFilesLoadAlike([](auto body) { return InChildOnOneProcessor(body); });
}

}  // namespace
