// The portable helper services on Linux: POSIX calls.
#include "platform/os_services.h"

#include <fcntl.h>
#include <sys/file.h>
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

#include "file_writing.h"
#include "port_holders.h"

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

std::string FullPath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  return error ? path : full.lexically_normal().string();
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

bool IsFifo(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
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

std::string ReplaceFileAtomically(const std::string& path, const void* data, std::size_t size) {
  // A link stays: the file it names is replaced, in that file's own folder.
  std::string target = path;
  if (!FollowLinks(target)) return std::strerror(errno);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) {
    const int error = WriteInPlace(target, data, size, InPlace::Node);
    return error == 0 ? std::string{} : std::strerror(error);
  }

  const Replacement replaced = ReplaceThroughTemporary(target, data, size, exists ? &old : nullptr);
  return replaced.error == 0 ? std::string{} : std::strerror(replaced.error);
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
  if (!WriteAll(STDOUT_FILENO, data, size)) return std::strerror(errno);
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
  std::string error = AppendUnsynced(text);
  return error.empty() ? Sync() : error;
}

std::string AppendFile::Sync() {
  // EINVAL: a FIFO or a terminal, which keeps nothing on a disk to sync.
  if (::fdatasync(static_cast<int>(handle_)) != 0 && errno != EINVAL) return std::strerror(errno);
  return {};
}

std::string AppendFile::AppendUnsynced(std::string_view text) {
  const int fd = static_cast<int>(handle_);
  // Our other programs logging into the file wait while a record is written and,
  // after a short write, cut back.
  const bool locked = ::flock(fd, LOCK_EX) == 0;
  const off_t start = ::lseek(fd, 0, SEEK_END);
  std::string error;
  if (!WriteAll(fd, text.data(), text.size())) {
    error = std::strerror(errno);
    // A full disk takes part of a record: the file has to end with a whole one,
    // or the next record would be glued to the fragment.
    if (start >= 0 && ::ftruncate(fd, start) != 0) error += "; the part written stays";
  }
  if (locked) ::flock(fd, LOCK_UN);
  return error;
}

namespace {

std::atomic<bool>* g_interruptFlag = nullptr;
struct sigaction g_previousInt {};
struct sigaction g_previousHup {};
struct sigaction g_previousTerm {};

extern "C" void OnInterruptSignal(int signal) {
  std::atomic<bool>* flag = g_interruptFlag;
  if (flag != nullptr && !flag->exchange(true)) return;
  // The second one ends the process at once, as the system would, but never
  // leaves our lock files behind; the ports close as the process goes.
  const int saved = errno;
  RemoveOwnUucpLocksNow();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  errno = saved;
}

}  // namespace

InterruptWatch::InterruptWatch(std::atomic<bool>& flag) {
  static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
  flag = false;
  g_interruptFlag = &flag;
  struct sigaction action {};
  action.sa_handler = OnInterruptSignal;
  sigemptyset(&action.sa_mask);
  // One handler at a time, so two signals can't both take the first one's part.
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGHUP);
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
