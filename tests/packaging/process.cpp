/*
 * Spawns a program with its output on pipes and collects text and exit code under a deadline.
 * Execute and Background both go through Start, which builds the argument and environment arrays
 * and hands back the pipes' read ends. Execute drains both pipes before WaitExit reaps the child,
 * while Background keeps the pid and one pipe as members for FirstLine and Wait. Its child is
 * reaped once, in Wait or in the destructor, and pid_ records whether that is still due.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace pkgtest {

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    // Names are compared up to the '=': with LANG=C in extra, an inherited LANG=de is dropped here
    // and LANG=C is appended below, so the child sees one LANG.
    for (const std::string& e : extra) replaced = replaced || e.substr(0, e.find('=')) == name;
    if (!replaced) merged.push_back(text);
  }
  merged.insert(merged.end(), extra.begin(), extra.end());
  return merged;
}

// The result points into strings, which must stay alive and unchanged until the spawn; the closing
// null is the end mark that argv and envp need.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts argv with stdout on a new pipe, and stderr on another one or, when errFd
// is null, on /dev/null.
pid_t Start(std::vector<std::string> argv, const std::vector<std::string>& env, int* outFd, int* errFd) {
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  // Close-on-exec keeps these four descriptors out of the child; the copies that dup2 makes on 1
  // and 2 do not carry the flag and stay open there.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  if (errFd != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  std::vector<std::string> environment = MergedEnvironment(env);
  std::vector<char*> args = Pointers(argv);
  std::vector<char*> envp = Pointers(environment);
  pid_t pid = -1;
  // posix_spawnp returns the error number itself, which is why rc and not errno goes to strerror.
  // The parent's write ends are closed next, or reading would never reach end of file.
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (rc != 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
  *outFd = outPipe[0];
  if (errFd != nullptr) {
    *errFd = errPipe[0];
  } else {
    ::close(errPipe[0]);
  }
  return pid;
}

int WaitExit(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    // Asked before the deadline is looked at, so a child that has already ended gives its real
    // code even when time is up.
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    ::usleep(10000);
  }
}

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Clamped to 0 because poll takes a negative time-out as "wait forever".
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

RunResult Execute(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  std::chrono::seconds limit) {
  int outFd = -1;
  int errFd = -1;
  const pid_t pid = Start(argv, env, &outFd, &errFd);
  const Clock::time_point deadline = Clock::now() + limit;
  RunResult result;
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  // Both pipes are served in one loop, since a child blocked on a full stderr pipe would never
  // finish its stdout.
  while (open > 0 && Clock::now() < deadline) {
    if (::poll(fds, 2, MillisecondsLeft(deadline)) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, a bare hang-up too: the read then gives 0 and the pipe is
      // closed. The -1 put in its place makes poll pass over the entry.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        sinks[i]->append(chunk, static_cast<size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // Pipes are still open here only when the time ran out; WaitExit then gets a deadline already
  // past and kills a child that still runs.
  for (pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  result.exitCode = WaitExit(pid, deadline);
  return result;
}

Background::Background(const std::vector<std::string>& argv) {
  pid_ = Start(argv, {}, &outFd_, nullptr);  // its summary lines on stderr are not examined
}

Background::~Background() {
  // The test matters: kill with pid -1 would signal every process this user may signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (outFd_ >= 0) ::close(outFd_);
}

std::string Background::FirstLine(std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  while (buffered_.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd fd{outFd_, POLLIN, 0};
    if (::poll(&fd, 1, MillisecondsLeft(deadline)) <= 0) continue;
    char chunk[256];
    const ssize_t n = ::read(outFd_, chunk, sizeof chunk);
    // At end of file a last line without a line feed stays in buffered_ and the result is empty.
    if (n <= 0) break;
    buffered_.append(chunk, static_cast<size_t>(n));
  }
  const size_t end = buffered_.find('\n');
  return end == std::string::npos ? std::string() : buffered_.substr(0, end);
}

int Background::Wait(std::chrono::milliseconds limit) {
  const int code = WaitExit(pid_, Clock::now() + limit);
  // The child is reaped by now and its pid may be reused, so the destructor must not signal it.
  pid_ = -1;
  return code;
}

}  // namespace pkgtest
