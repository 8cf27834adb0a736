#include "test_support.h"

#include "json_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <thread>

std::string HexDataRecord(std::uint16_t address, const std::vector<std::uint8_t>& data) {
  return HexRecordLine(0, address, data);
}

// The upper half goes out high byte first: 0x0801 becomes the data bytes 08 01.
std::string HexLinearAddressRecord(std::uint16_t upper) {
  return HexRecordLine(4, 0, {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper & 0xFF)});
}

StalledPty::StalledPty() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
  std::array<char, 128> name{};
  if (ptsname_r(master_, name.data(), name.size()) != 0) return;
  slavePath_ = name.data();
  const int slave = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) return;
  // Raw, as the port will be, and down to single bytes: the buffer takes a few
  // more bytes in raw mode and in small pieces, and the device end moves some
  // on to its read buffer a moment after they were written.
  termios raw{};
  if (tcgetattr(slave, &raw) == 0) {
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
  }
  const std::array<char, 4096> filler{};
  for (int round = 0; round < 2; ++round) {
    for (const std::size_t size : {std::size_t{4096}, std::size_t{256}, std::size_t{1}}) {
      for (int i = 0; i < 100000 && write(slave, filler.data(), size) > 0; ++i) {
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  full_ = write(slave, filler.data(), 1) < 0 && errno == EAGAIN;
  // The master stays open, so the slave keeps its tty and the bytes stay queued.
  close(slave);
}

void StalledPty::CloseMaster() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

namespace {

// Drains the given descriptors until each reports its end; onGrowth runs after
// each read.
void DrainAll(std::vector<std::pair<int, std::string*>> sources, const std::function<void()>& onGrowth = {}) {
  // Both streams are polled together because a child blocked on one full pipe would never finish
  // the other.
  while (!sources.empty()) {
    std::vector<pollfd> fds;
    for (const auto& source : sources) fds.push_back({source.first, POLLIN, 0});
    if (poll(fds.data(), fds.size(), 60000) <= 0) return;  // no hang: a minute is far beyond any run
    // Walking backwards keeps fds and sources aligned: erasing entry i moves only entries already
    // handled.
    for (std::size_t i = fds.size(); i-- > 0;) {
      // A hang-up also sets revents, without POLLIN being needed, so the read below gets to see
      // the end.
      if (fds[i].revents == 0) continue;
      std::array<char, 4096> buf{};
      const ssize_t n = read(fds[i].fd, buf.data(), buf.size());
      if (n > 0) {
        sources[i].second->append(buf.data(), static_cast<std::size_t>(n));
        if (onGrowth) onGrowth();
      } else {
        sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
}

CliRun Run(const std::vector<std::string>& args, const TerminalRun* terminal) {
  int outPipe[2];
  if (pipe(outPipe) != 0) throw std::runtime_error("pipe");
  int errRead = -1;
  int errWrite = -1;
  if (terminal != nullptr) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = terminal->columns;
    if (openpty(&errRead, &errWrite, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
  } else {
    int errPipe[2];
    if (pipe(errPipe) != 0) throw std::runtime_error("pipe");
    errRead = errPipe[0];
    errWrite = errPipe[1];
  }

  std::vector<char*> argv;
  std::string program = MARDIKO_CLI_PATH;
  argv.push_back(program.data());
  // execv wants mutable strings, so argv points into these copies; the vector must not grow once
  // the pointers are taken.
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errWrite, STDERR_FILENO);
    for (int fd : {outPipe[0], outPipe[1], errRead, errWrite}) close(fd);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
    // from the test process.
    _exit(127);
  }
  // The parent's write ends must be closed, or the stdout pipe would never report its end.
  close(outPipe[1]);
  close(errWrite);

  CliRun run;
  std::function<void()> onGrowth;
  if (terminal != nullptr && terminal->onOutput) {
    // Stdout growth triggers this too, so a callback can see the same stderr text more than once.
    onGrowth = [&] { terminal->onOutput(pid, errRead, run.err); };
  }
  // A pty master reports EIO once the child is gone.
  DrainAll({{outPipe[0], &run.out}, {errRead, &run.err}}, onGrowth);
  close(outPipe[0]);
  close(errRead);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status and is reported as -1.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  CaptureCliJson(args, run.out);
  return run;
}

}  // namespace

CliRun RunCli(const std::vector<std::string>& args, bool stderrIsTerminal) {
  const TerminalRun terminal;
  return Run(args, stderrIsTerminal ? &terminal : nullptr);
}

CliRun RunCliOnTerminal(const std::vector<std::string>& args, const TerminalRun& terminal) {
  return Run(args, &terminal);
}
