// `image -o` works out the image's CRC on a thread of its own while it writes the output. Where
// no thread can be started (a process at its limit), it works it out on the calling thread: the
// command must give the same output and summary, not crash. A seccomp filter in a child process
// makes every new thread fail as it would at the limit, with EAGAIN.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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

#include "seccomp_faults.h"
#include "support.h"
#include "support/files.h"

namespace {

bool ThreadsAreDenied() {
  try {
    std::thread([] {}).join();
    return false;
  } catch (const std::system_error&) {
    return true;
  }
}

// A dense image of a few MiB as Intel HEX, so that the CRC takes a while.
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

// Skips the test where this system has no seccomp filters to deny threads with.
#define SKIP_WITHOUT_SECCOMP()                                                                    \
  do {                                                                                            \
    if (InChildWithoutThreads([] { return 0; }) == 90) GTEST_SKIP() << "no seccomp filters here"; \
  } while (false)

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

}  // namespace
