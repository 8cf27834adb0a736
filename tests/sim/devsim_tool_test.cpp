// mardiko-devsim end to end: the program is started, a raw host talks to it through its link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "raw_host.h"

// POSIX leaves this declaration to the program. It is passed on so that the started simulator gets
// the test's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using devsim_test::Bytes;
using devsim_test::Pattern;
using devsim_test::RawHost;

class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the X's, so it needs a modifiable string and not a
    // temporary's c_str().
    std::string pattern = (fs::temp_directory_path() / "devsim-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The program with its stdout on a pipe and its stderr in a file.
class Devsim {
 public:
  Devsim(std::vector<std::string> args, const fs::path& stderrFile) {
    args.insert(args.begin(), DEVSIM_PATH);
    // The pointers refer to the strings in args, so args must not change or go away before
    // posix_spawn returns. The null pointer marks the end of the list.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2];
    // Close-on-exec keeps both pipe ends out of the program; the copy that dup2 makes as its
    // stdout does not inherit the flag.
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(posix_spawn(&pid_, DEVSIM_PATH, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // With the writing end still open here, Line() would see no end of file after the program
    // exits and would sit out its timeout.
    close(out[1]);
    stdout_ = out[0];
  }
  ~Devsim() {
    // Still positive only when Wait has not collected the process. The waitpid after the kill
    // keeps a zombie from staying behind.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(stdout_);
  }

  // The next line on its stdout (waits at most 5 s).
  std::string Line() {
    // The 5 s apply to each byte anew. Reading single bytes leaves later lines in the pipe for the
    // next call; at end of file or on a timeout the part read so far is returned, possibly empty.
    std::string line;
    char c = 0;
    pollfd pfd{stdout_, POLLIN, 0};
    while (poll(&pfd, 1, 5000) > 0 && read(stdout_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  // Call this before Wait has returned a status: afterwards pid_ is -1, which kill takes to mean
  // every process it may signal.
  void Signal(int number) { kill(pid_, number); }

  // Exit status, or -1 when it has not ended within timeoutMs.
  int Wait(int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // The process is collected and its number may be reused, so the destructor must not touch
        // it.
        pid_ = -1;
        // Death by a signal is told apart as in a shell: SIGKILL (9) gives 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // pid_ is kept, so the destructor still ends a program that overran.
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
};

// A file that cannot be opened reads as an empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DevsimTool, OnceWithLinkSavesTheImageAndCleansUp) {
  TempDir dir;
  const fs::path link = dir.path() / "ttyADAPTER";
  const fs::path image = dir.path() / "received.bin";
  Devsim devsim({"--once", "--link", link.string(), "--save-image", image.string(), "--hold", "1"},
                dir.path() / "stderr.txt");
  // The first line is the pty's path. Waiting for it also means the link is in place before it is
  // read below.
  const std::string slave = devsim.Line();
  ASSERT_EQ(slave.rfind("/dev/pts/", 0), 0u) << slave;
  EXPECT_EQ(fs::read_symlink(link).string(), slave);

  const Bytes selfProgram = Pattern(896, 3);
  const Bytes sent = Pattern(16384, 9);
  {
    // The inner scope closes the host before Wait.
    RawHost host(link.string());
    EXPECT_EQ(devsim_test::Download(host, selfProgram, sent), "");
  }
  EXPECT_EQ(devsim.Wait(), 0) << ReadAll(dir.path() / "stderr.txt");
  EXPECT_EQ(ReadAll(image), std::string(sent.begin(), sent.end()));
  // symlink_status looks at the link itself. Following it would report a dangling link as absent
  // too.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  // 4 command bytes + 896 + 16384 = 17284, in 1 + 14 + 256 = 271 pieces.
  EXPECT_NE(
      ReadAll(dir.path() / "stderr.txt").find("download: 17284 bytes received, complete, 271 pieces; no violations"),
      std::string::npos);
  // The two entries are received.bin and stderr.txt.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);  // no temporaries
}

TEST(DevsimTool, OnceExitsWithFailureWhenTheSessionDidNotComplete) {
  TempDir dir;
  const fs::path link = dir.path() / "tty";
  Devsim devsim({"--once", "--link", link.string(), "--refuse", "self-start=0x07", "--grace", "100"},
                dir.path() / "stderr.txt");
  ASSERT_FALSE(devsim.Line().empty());
  {
    RawHost host(link.string());
    ASSERT_TRUE(host.Send(devsim_test::kSelfStart));
    EXPECT_EQ(host.Read(1), Bytes{0x07});
  }
  EXPECT_EQ(devsim.Wait(), 1);
  EXPECT_NE(ReadAll(dir.path() / "stderr.txt").find("scripted fault at self-start"), std::string::npos);
}

TEST(DevsimTool, RunsSessionsUntilTerminated) {
  TempDir dir;
  const fs::path link = dir.path() / "tty";
  Devsim devsim({"--link", link.string(), "--kind", "0x03", "--fw-version", "V9.87"}, dir.path() / "stderr.txt");
  ASSERT_FALSE(devsim.Line().empty());
  // Two hosts in turn through the same link show that the program goes on after a session.
  for (int i = 0; i < 2; ++i) {
    RawHost host(link.string());
    ASSERT_TRUE(host.Send(devsim_test::kKindRequest));
    EXPECT_EQ(host.Read(4), (Bytes{0x00, 0x00, 0x03, 0x03}));
    ASSERT_TRUE(host.Send({0x00, 0x00, 0x00, 0x04, 0x00, 0x30, 0x0A, 0x00}));
    const Bytes reply = host.Read(52);
    ASSERT_EQ(reply.size(), 52u);
    // The length is given so that the NUL after the text is compared as well; the version text
    // starts at byte 4 of the reply.
    EXPECT_EQ(std::string(reply.begin() + 4, reply.begin() + 10), std::string("V9.87\0", 6));
  }
  devsim.Signal(SIGTERM);
  // Status 0 and not 143 (128 + 15) means the program handled SIGTERM and ended by itself, which
  // is what lets it remove the link.
  EXPECT_EQ(devsim.Wait(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST(DevsimTool, AnswersTheVersionTextOfTheFirmwareDownloaded) {
  TempDir dir;
  const fs::path link = dir.path() / "tty";
  Devsim devsim({"--link", link.string(), "--fw-version", "V1.00", "--fw-version-after", "V2.00"},
                dir.path() / "stderr.txt");
  ASSERT_FALSE(devsim.Line().empty());
  const auto version = [&link] {
    RawHost host(link.string());
    host.Send(devsim_test::kKindRequest);
    host.Read(4);
    host.Send({0x00, 0xFF, 0x00, 0x01});
    const Bytes reply = host.Read(52);
    return reply.size() == 52 ? std::string(reply.begin() + 4, reply.begin() + 9) : std::string();
  };
  EXPECT_EQ(version(), "V1.00");
  {
    RawHost host(link.string());
    EXPECT_EQ(devsim_test::Download(host, Pattern(896, 3), Pattern(16384, 9)), "");
  }
  EXPECT_EQ(version(), "V2.00");
  devsim.Signal(SIGTERM);
  EXPECT_EQ(devsim.Wait(), 0);
}

TEST(DevsimTool, LinkDoesNotReplaceARegularFile) {
  TempDir dir;
  const fs::path file = dir.path() / "precious";
  std::ofstream(file) << "keep me";
  Devsim devsim({"--link", file.string()}, dir.path() / "stderr.txt");
  EXPECT_EQ(devsim.Wait(), 2);
  EXPECT_EQ(ReadAll(file), "keep me");
  EXPECT_NE(ReadAll(dir.path() / "stderr.txt").find("not a symbolic link"), std::string::npos);
}

}  // namespace
