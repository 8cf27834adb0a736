#include "port_holders.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "opener_census.h"
#include "unique_fd.h"

namespace mardiko {

namespace {

std::optional<pid_t> ParsePid(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  if (text.empty() || text.size() > 10) return std::nullopt;
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value <= 0 || value > INT_MAX) return std::nullopt;
  return static_cast<pid_t>(value);
}

std::string ReadSmallFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) return {};
  char buffer[64];
  ssize_t n = 0;
  do {
    n = ::read(fd.get(), buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string{};
}

std::string ProgramName(pid_t pid) {
  std::string name = ReadSmallFile("/proc/" + std::to_string(pid) + "/comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// Alive, or alive under another user (whom we may not signal).
bool ProcessAlive(pid_t pid) {
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

enum class LockState { None, Ours, Stale, Live };

// What the lock file at file says; holder is filled in for a live lock.
LockState ReadLock(const std::string& file, PortHolder* holder) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0) return LockState::None;
  const std::optional<pid_t> pid = ParsePid(ReadSmallFile(file));
  if (pid && *pid == ::getpid()) return LockState::Ours;
  if (pid && !ProcessAlive(*pid)) return LockState::Stale;
  // A lock we can't read may be one being written this moment: it holds.
  if (holder != nullptr) {
    holder->pid = pid.value_or(0);
    holder->program = pid ? ProgramName(*pid) : std::string{};
    holder->lockFile = file;
  }
  return LockState::Live;
}

}  // namespace

// The lock files we hold, readable from a signal handler: entries are never
// freed, only marked free and reused, so the handler never reads freed memory.
struct UucpLock::Entry {
  enum State : int { Free, Writing, Held };
  std::atomic<int> state{Free};
  char path[PATH_MAX] = {};
  Entry* next = nullptr;  // set once, before the entry is published
};

namespace {

std::atomic<UucpLock::Entry*> g_lockEntries{nullptr};

}  // namespace

std::string UucpLockFolder() {
  const char* folder = std::getenv("MARDIKO_LOCK_DIR");
  return folder != nullptr && folder[0] != '\0' ? folder : "/run/lock";
}

std::vector<std::string> UucpLockFiles(const std::string& path) {
  std::vector<std::string> files;
  for (const std::string& name : {NodeOfPath(path), path}) {
    std::string device = name;
    if (device.rfind("/dev/", 0) == 0) {
      device.erase(0, 5);
    } else {
      device.erase(0, device.rfind('/') + 1);
    }
    for (char& c : device) c = c == '/' ? '_' : c;
    std::string file = UucpLockFolder() + "/LCK.." + device;
    if (files.empty() || files.front() != file) files.push_back(std::move(file));
  }
  return files;
}

std::optional<PortHolder> FindPortHolder(const std::string& path, int fd) {
  // The device our own descriptor reached, rather than what a stat of the path
  // says: the two can differ (umockdev fakes the path's device number).
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode)) {
    if (const std::optional<pid_t> pid = OtherProcessWithDeviceOpen(info.st_rdev, NodeOfDescriptor(fd))) {
      return PortHolder{ProgramName(*pid), static_cast<int>(*pid), {}};
    }
  }
  return LockFileHolder(path);
}

std::optional<PortHolder> LockFileHolder(const std::string& path) {
  PortHolder holder;
  for (const std::string& file : UucpLockFiles(path)) {
    if (ReadLock(file, &holder) == LockState::Live) return holder;
  }
  return std::nullopt;
}

UucpLock::Result UucpLock::Take(const std::string& path, PortHolder* holder) {
  const std::vector<std::string> files = UucpLockFiles(path);
  for (std::size_t i = 1; i < files.size(); ++i) {
    if (ReadLock(files[i], holder) == LockState::Live) return Result::HeldByOther;
  }
  const std::string& file = files.front();
  // Written whole under a name of its own, then linked in: a reader never sees a
  // half-written lock, and the link fails if another lock got there first.
  std::random_device seed;
  const std::string temp =
      UucpLockFolder() + "/LTMP.mardiko." + std::to_string(::getpid()) + "." + std::to_string(seed());
  {
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (fd.get() < 0) return Result::NotPossible;
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    const bool written = ::fchmod(fd.get(), 0644) == 0 && ::write(fd.get(), text, static_cast<std::size_t>(n)) == n;
    if (::close(fd.release()) != 0 || !written) {
      ::unlink(temp.c_str());
      return Result::NotPossible;
    }
  }
  Result result = Result::NotPossible;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (::link(temp.c_str(), file.c_str()) == 0) {
      result = Result::Taken;
      break;
    }
    if (errno != EEXIST) break;
    const LockState state = ReadLock(file, holder);
    if (state == LockState::Ours) {
      // Another claim of ours holds it (the port by a second name): that one
      // removes it, not this one, which may yet lose the port's flock.
      ::unlink(temp.c_str());
      return Result::Taken;
    }
    if (state == LockState::Live) {
      result = Result::HeldByOther;
      break;
    }
    if (state == LockState::Stale) ::unlink(file.c_str());  // its process is gone
  }
  ::unlink(temp.c_str());
  if (result == Result::Taken) {
    file_ = file;
    Register();
  }
  return result;
}

UucpLock::~UucpLock() {
  if (entry_ != nullptr) entry_->state.store(Entry::Free);
  // Only while it still names us: never a lock that another program took over.
  if (!file_.empty() && ReadLock(file_, nullptr) == LockState::Ours) ::unlink(file_.c_str());
}

void UucpLock::Register() {
  if (file_.size() >= PATH_MAX) return;
  Entry* entry = g_lockEntries.load();
  for (; entry != nullptr; entry = entry->next) {
    int expected = Entry::Free;
    if (entry->state.compare_exchange_strong(expected, Entry::Writing)) break;
  }
  if (entry == nullptr) {
    entry = new Entry;  // NOLINT(cppcoreguidelines-owning-memory): lives as long as the process
    entry->state.store(Entry::Writing);
    entry->next = g_lockEntries.load();
    while (!g_lockEntries.compare_exchange_weak(entry->next, entry)) {
    }
  }
  file_.copy(entry->path, file_.size());
  entry->path[file_.size()] = '\0';
  entry->state.store(Entry::Held);
  entry_ = entry;
}

std::optional<PortHolder> OtherProcessWithPortOpen(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return std::nullopt;
  if (const std::optional<pid_t> pid = OtherProcessWithDeviceOpen(info.st_rdev, NodeOfPath(path))) {
    return PortHolder{ProgramName(*pid), static_cast<int>(*pid), {}};
  }
  return std::nullopt;
}

void RemoveOwnUucpLocksNow() {
  // Only calls that are safe in a signal handler from here on.
  const pid_t self = ::getpid();
  for (UucpLock::Entry* entry = g_lockEntries.load(); entry != nullptr; entry = entry->next) {
    if (entry->state.load() != UucpLock::Entry::Held) continue;
    const int fd = ::open(entry->path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    char text[32];
    const ssize_t n = ::read(fd, text, sizeof text);
    ::close(fd);
    long pid = 0;
    bool digits = false;
    for (ssize_t i = 0; i < n; ++i) {
      if (text[i] >= '0' && text[i] <= '9') {
        pid = pid * 10 + (text[i] - '0');
        digits = true;
      } else if (text[i] != ' ' && text[i] != '\n') {
        digits = false;
        break;
      }
    }
    if (digits && pid == self) ::unlink(entry->path);
  }
}

}  // namespace mardiko
