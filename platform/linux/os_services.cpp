// The portable helper services on Linux: POSIX calls.
#include "platform/os_services.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace mardiko {

std::size_t MaxPathLength() {
  return PATH_MAX;
}

char PathSeparator() {
  return '/';
}

std::size_t FileNameOffset(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

std::string ExecutablePath() {
  // readlink neither terminates nor says whether it cut: a buffer one byte longer
  // than any path tells.
  std::vector<char> path(PATH_MAX + 1);
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || n >= PATH_MAX) return {};
  return std::string(path.data(), static_cast<std::size_t>(n));
}

std::string UserConfigFolder() {
  // Relative values are to be ignored, as the XDG rules say.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config";
  return {};
}

bool IsFolderWritable(const std::string& folder) {
  return ::access(folder.c_str(), W_OK) == 0;
}

bool IsFileWritable(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // Root passes every permission check; a file without any write bit is still
  // meant to stay as it is, as a file marked read-only is on other systems.
  return (info.st_mode & 0222) != 0 && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

bool MakeFolders(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

std::string ReplaceFileAtomically(const std::string& path, const void* data, std::size_t size) {
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return std::strerror(errno);
  // mkstemp makes the file private; give it the mode a plain create would.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  bool ok = ::fchmod(fd, 0666 & ~mask) == 0 && WriteAll(fd, static_cast<const std::uint8_t*>(data), size);
  int error = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return std::strerror(error);
  }
  return {};
}

unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
}

bool IsTerminal(std::FILE* stream) {
  return ::isatty(::fileno(stream)) != 0;
}

int TerminalColumns(std::FILE* stream) {
  winsize size{};
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

int TerminalRows(std::FILE* stream) {
  winsize size{};
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_row;
}

namespace {

std::atomic<bool> terminalResized{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void NoteResize(int /*signal*/) {
  terminalResized.store(true);
}

}  // namespace

bool TerminalResized() {
  static const bool watching = [] {
    struct sigaction action {};
    action.sa_handler = NoteResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGWINCH, &action, nullptr) == 0;
  }();
  return watching && terminalResized.exchange(false);
}

std::string WriteStandardOutput(const void* data, std::size_t size) {
  std::fflush(stdout);  // keep the order of anything printed before
  if (!WriteAll(STDOUT_FILENO, static_cast<const std::uint8_t*>(data), size)) return std::strerror(errno);
  return {};
}

AppendFile::~AppendFile() {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
}

std::string AppendFile::Open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::strerror(errno);
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
  handle_ = fd;
  return {};
}

std::string AppendFile::Append(std::string_view text) {
  const ssize_t n = ::write(static_cast<int>(handle_), text.data(), text.size());
  if (n < 0) return std::strerror(errno);
  if (static_cast<std::size_t>(n) != text.size()) return "short write";
  return {};
}

namespace {

std::atomic<bool>* g_interruptFlag = nullptr;
struct sigaction g_previousInt {};
struct sigaction g_previousHup {};
struct sigaction g_previousTerm {};

extern "C" void OnInterruptSignal(int /*signal*/) {
  if (g_interruptFlag != nullptr) g_interruptFlag->store(true);
}

}  // namespace

InterruptWatch::InterruptWatch(std::atomic<bool>& flag) {
  static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
  flag = false;
  g_interruptFlag = &flag;
  struct sigaction action {};
  action.sa_handler = OnInterruptSignal;
  action.sa_flags = SA_RESETHAND;  // the second signal ends the process
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &g_previousInt);
  sigaction(SIGTERM, &action, &g_previousTerm);
  // A closed terminal or a dropped ssh session stops a run as Ctrl-C does.
  sigaction(SIGHUP, &action, &g_previousHup);
}

InterruptWatch::~InterruptWatch() {
  sigaction(SIGINT, &g_previousInt, nullptr);
  sigaction(SIGTERM, &g_previousTerm, nullptr);
  sigaction(SIGHUP, &g_previousHup, nullptr);
  g_interruptFlag = nullptr;
}

}  // namespace mardiko
