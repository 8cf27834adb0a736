/*
 * Runs the command-line program as a child process and gathers what it writes while it runs. The
 * constructor forks it with stdout on a pipe or pseudo-terminal and stderr on a pipe. Waiting and
 * finishing both go through one polling step that drains the two streams into strings, so the
 * child can't stall on one stream while a caller waits for the other. A descriptor of -1 marks a
 * stream that has ended, a pid of -1 a child already reaped.
 */
#include "cli_process.h"

#include "json_capture.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <sstream>
#include <stdexcept>

CliProcess::CliProcess(const std::vector<std::string>& args, bool stdoutIsTerminal, unsigned short columns,
                       unsigned short rows)
    : args_(args) {
  int out[2];
  int err[2];
  if (stdoutIsTerminal) {
    winsize size{};
    size.ws_row = rows;
    size.ws_col = columns;
    // openpty puts the master in out[0] and the slave in out[1], the same read and write order as
    // pipe, so the code below serves both.
    if (openpty(&out[0], &out[1], nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
  } else if (pipe(out) != 0) {
    throw std::runtime_error("pipe");
  }
  if (pipe(err) != 0) throw std::runtime_error("pipe");
  // Built before the fork, so the child allocates nothing: another thread of the test may hold the
  // heap's lock at that moment. argv points into these strings.
  std::vector<std::string> copies = args;
  std::string program = MARDIKO_CLI_PATH;
  std::vector<char*> argv{program.data()};
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
    execv(argv[0], argv.data());
    // _exit skips the exit handlers and stdio buffers inherited from the test; a failed exec shows
    // as exit code 127.
    _exit(127);
  }
  // While the parent held a write end, reading would never reach the end of the stream.
  close(out[1]);
  close(err[1]);
  out_fd_ = out[0];
  err_fd_ = err[0];
}

CliProcess::~CliProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

bool CliProcess::ReadSome(int timeoutMs) {
  std::vector<pollfd> fds;
  if (out_fd_ >= 0) fds.push_back({out_fd_, POLLIN, 0});
  if (err_fd_ >= 0) fds.push_back({err_fd_, POLLIN, 0});
  if (fds.empty()) return false;
  // A time-out also returns true; false means only that both streams have ended.
  if (poll(fds.data(), fds.size(), timeoutMs) <= 0) return true;
  for (const pollfd& p : fds) {
    if (p.revents == 0) continue;
    std::array<char, 4096> buffer{};
    const ssize_t n = read(p.fd, buffer.data(), buffer.size());
    std::string& into = p.fd == out_fd_ ? out_ : err_;
    if (n > 0) {
      into.append(buffer.data(), static_cast<std::size_t>(n));
    } else {
      // The end of a pipe, or EIO from a terminal whose program has gone.
      close(p.fd);
      (p.fd == out_fd_ ? out_fd_ : err_fd_) = -1;
    }
  }
  return true;
}

std::size_t CliProcess::WaitFor(const std::string& text, int timeoutMs, std::size_t from) {
  return WaitIn(out_, out_fd_, text, timeoutMs, from);
}

std::size_t CliProcess::WaitForErr(const std::string& text, int timeoutMs, std::size_t from) {
  return WaitIn(err_, err_fd_, text, timeoutMs, from);
}

// stream and fd are members that ReadSome fills and closes.
std::size_t CliProcess::WaitIn(const std::string& stream, const int& fd, const std::string& text, int timeoutMs,
                               std::size_t from) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Searched before the deadline is checked, so text already read is found even with no time
    // left. ": success" in "a: success" is at 1, giving 10.
    const std::size_t at = from <= stream.size() ? stream.find(text, from) : std::string::npos;
    if (at != std::string::npos) return at + text.size();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || fd < 0) return std::string::npos;
    ReadSome(static_cast<int>(std::min<long long>(left.count(), 100)));
  }
}

void CliProcess::Signal(int signal) const {
  if (pid_ > 0) kill(pid_, signal);
}

int CliProcess::Finish(int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while ((out_fd_ >= 0 || err_fd_ >= 0) && std::chrono::steady_clock::now() < until) ReadSome(100);
  int status = 0;
  while (std::chrono::steady_clock::now() < until) {
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // The pid may be reused once reaped, so neither Signal nor the destructor may send to it.
      pid_ = -1;
      CaptureCliJson(args_, out_);
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    usleep(10000);
  }
  return -1;
}

CliResult RunCliToEnd(const std::vector<std::string>& args) {
  CliProcess process(args);
  const int code = process.Finish();
  return {code, process.Out(), process.Err()};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // "a\n\nb\n" gives "a", "" and "b"; a terminal's carriage returns stay.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
