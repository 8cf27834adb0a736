#include "opener_census.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "unique_fd.h"

namespace mardiko {

namespace {

// node as an absolute path: the events name the folders that way.
std::string Absolute(const std::string& node) {
  if (node.empty() || node.front() == '/') return node;
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(node, error);
  return error ? std::string() : full.lexically_normal().string();
}

std::string FolderOf(const std::string& node) {
  const std::size_t slash = node.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : node.substr(0, slash);
}

class Census {
 public:
  static Census& Instance() {
    // Never destroyed: a worker may still ask while the program ends.
    static Census& census = *new Census;  // NOLINT(cppcoreguidelines-owning-memory)
    return census;
  }

  // Before our open of path: the node it will reach, its folder watched, and
  // the open under way. inotify folds an open into the one before it when both
  // are alike and unread, so ours can't be counted: every open of the node
  // told of while ours is under way is taken for ours. Empty when the node is
  // no character device or can't be watched.
  std::string BeginOwnOpen(const std::string& path) {
    std::string node = Absolute(NodeOfPath(path));
    struct stat info {};
    if (node.empty() || ::stat(node.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return {};
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!Watch(FolderOf(node))) return {};
    Drain();  // what came before is not ours
    ++underWay_[node].opens;
    return node;
  }

  // After it: reached is the node our open reached, empty when it failed. The
  // event of an open that failed, or that reached another node than foreseen,
  // was another program's.
  void EndOwnOpen(const std::string& expected, const std::string& reached) {
    if (expected.empty()) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    Drain();  // ours is in by the time open returns
    const auto flight = underWay_.find(expected);
    if (flight == underWay_.end()) return;
    const bool ours = !reached.empty() && reached == expected;
    if (!ours && flight->second.seen) stale_.insert(expected);
    if (!ours && !reached.empty()) stale_.insert(reached);
    if (--flight->second.opens == 0) underWay_.erase(flight);
  }

  std::optional<pid_t> Opener(dev_t rdev, const std::string& path) {
    const std::string node = Absolute(path);
    const std::lock_guard<std::mutex> lock(mutex_);
    Drain();
    const std::string folder = node.empty() ? std::string() : FolderOf(node);
    const auto watched = folder.empty() ? folders_.end() : folders_.find(folder);
    const bool current =
        censusAt_ && watched != folders_.end() && watched->second.since < *censusAt_ && stale_.count(node) == 0;
    // Nobody had it open at the last look and nobody opened it since. A holder
    // seen then may have let go since: that is looked at again.
    if (current && openers_.count(rdev) == 0) return std::nullopt;
    if (!folder.empty()) Watch(folder);
    Look();
    const auto found = openers_.find(rdev);
    if (found == openers_.end()) return std::nullopt;
    return found->second;
  }

 private:
  Census() {
    // A child of fork shares the parent's inotify queue: it starts over with its own.
    ::pthread_atfork([] { Instance().mutex_.lock(); }, [] { Instance().mutex_.unlock(); },
                     [] {
                       Census& self = Instance();
                       self.ForgetAll();
                       self.mutex_.unlock();
                     });
  }

  struct Folder {
    int watch = -1;
    std::uint64_t since = 0;  // the tick at which the watch began
  };

  void ForgetAll() {
    if (inotify_ >= 0) ::close(inotify_);
    inotify_ = -1;
    triedInotify_ = false;
    folders_.clear();
    folderOfWatch_.clear();
    underWay_.clear();
    stale_.clear();
    censusAt_.reset();
    openers_.clear();
  }

  // Whether opens of nodes in folder are told of from now on.
  bool Watch(const std::string& folder) {
    if (folders_.count(folder) != 0) return true;
    if (!triedInotify_) {
      triedInotify_ = true;
      inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }
    if (inotify_ < 0) return false;
    const int watch = ::inotify_add_watch(inotify_, folder.c_str(), IN_OPEN | IN_ONLYDIR);
    if (watch < 0) return false;
    // The same folder under a second name: its events come under the first one,
    // so nodes named by the second would never be seen opened.
    const auto known = folderOfWatch_.find(watch);
    if (known != folderOfWatch_.end() && known->second != folder) return false;
    folderOfWatch_[watch] = folder;
    folders_[folder] = Folder{watch, ++tick_};
    return true;
  }

  // Reads the opens told of so far: one while ours is under way is taken for
  // ours, any other makes its node stale, and a lost event (a full queue) makes
  // everything stale.
  void Drain() {
    if (inotify_ < 0) return;
    alignas(inotify_event) std::array<char, 16384> buffer{};
    for (;;) {
      const ssize_t n = ::read(inotify_, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(n);) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        at += sizeof(inotify_event) + event->len;
        if ((event->mask & IN_Q_OVERFLOW) != 0) {
          censusAt_.reset();
          continue;
        }
        const auto folder = folderOfWatch_.find(event->wd);
        if (folder == folderOfWatch_.end()) continue;
        if ((event->mask & IN_IGNORED) != 0) {  // the folder went (unmounted, removed)
          ForgetFolder(folder->second);
          continue;
        }
        if ((event->mask & IN_OPEN) == 0 || event->len == 0 || event->name[0] == '\0') continue;
        const std::string node = (folder->second == "/" ? "" : folder->second) + "/" + event->name;
        const auto flight = underWay_.find(node);
        if (flight == underWay_.end()) {
          stale_.insert(node);
        } else {
          flight->second.seen = true;
        }
      }
    }
  }

  void ForgetFolder(const std::string& folder) {
    const auto it = folders_.find(folder);
    if (it == folders_.end()) return;
    folderOfWatch_.erase(it->second.watch);
    folders_.erase(it);
  }

  // The look itself: every character device that another process has open, and
  // the first such process for each.
  void Look() {
    openers_.clear();
    stale_.clear();
    censusAt_ = ++tick_;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return;
    const pid_t self = ::getpid();
    const std::set<pid_t> kernelSide = KernelThreadCandidates();
    std::vector<char> entries(32768);
    while (const dirent* entry = ::readdir(proc)) {
      const pid_t pid = ParsePid(entry->d_name);
      if (pid <= 0 || pid == self) continue;
      const std::string folder = "/proc/" + std::string(entry->d_name);
      if (kernelSide.count(pid) != 0 && IsKernelThread(folder)) continue;
      LookAtDescriptors(folder + "/fd", pid, entries);
    }
    ::closedir(proc);
  }

  void LookAtDescriptors(const std::string& folder, pid_t pid, std::vector<char>& entries) {
    const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return;  // gone, or not ours to read
    for (;;) {
      const ssize_t n = ::getdents64(dir.get(), entries.data(), entries.size());
      if (n <= 0) return;
      for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
        const auto* fd = reinterpret_cast<const dirent64*>(entries.data() + at);
        at += fd->d_reclen;
        if (fd->d_name[0] == '.') continue;
        struct stat info {};
        // Follows the descriptor's link to the file it has open.
        if (::fstatat(dir.get(), fd->d_name, &info, 0) == 0) {
          if (S_ISCHR(info.st_mode)) openers_.emplace(info.st_rdev, pid);
        } else if (errno == EACCES) {
          return;  // the right to follow the links is the process's, not a descriptor's
        }
      }
      // The kernel stops filling only where the next entry would not fit: with
      // room for the longest one left over, the list is complete, and the read
      // that would return nothing is saved (one per process).
      if (entries.size() - static_cast<std::size_t>(n) >= sizeof(dirent64)) return;
    }
  }

  // The kernel's threads hold no descriptors, and are most of the processes on
  // many systems. They are the children of kthreadd, pid 2, which the kernel
  // lists in one file; so are its user-mode helpers, told apart by their
  // program (a kernel thread has none), which is asked of these alone.
  static std::set<pid_t> KernelThreadCandidates() {
    std::set<pid_t> pids{2};
    const UniqueFd children(::open("/proc/2/task/2/children", O_RDONLY | O_CLOEXEC));
    if (children.get() < 0) return pids;
    std::string text;
    std::array<char, 4096> chunk{};
    for (;;) {
      const ssize_t n = ::read(children.get(), chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(chunk.data(), static_cast<std::size_t>(n));
    }
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = std::min(text.find(' ', at), text.size());
      const pid_t pid = ParsePid(text.substr(at, end - at).c_str());
      if (pid > 0) pids.insert(pid);
      at = end + 1;
    }
    return pids;
  }

  static bool IsKernelThread(const std::string& folder) {
    char target[PATH_MAX];
    return ::readlink((folder + "/exe").c_str(), target, sizeof target) < 0 && errno == ENOENT;
  }

  static pid_t ParsePid(const char* name) {
    long value = 0;
    for (const char* c = name; *c != '\0'; ++c) {
      if (*c < '0' || *c > '9' || value > INT_MAX / 10) return 0;
      value = value * 10 + (*c - '0');
    }
    return static_cast<pid_t>(value);
  }

  std::mutex mutex_;
  int inotify_ = -1;
  bool triedInotify_ = false;
  std::map<std::string, Folder> folders_;
  std::map<int, std::string> folderOfWatch_;
  struct Flight {
    int opens = 0;      // ours under way
    bool seen = false;  // an open was told of meanwhile
  };
  std::map<std::string, Flight> underWay_;  // by node
  std::set<std::string> stale_;             // nodes another program opened since the look
  std::uint64_t tick_ = 0;                  // orders the watches and the looks
  std::optional<std::uint64_t> censusAt_;   // the last look's tick
  std::unordered_map<dev_t, pid_t> openers_;
};

}  // namespace

int OpenDeviceNode(const std::string& path, int flags, int lockOperation) {
  Census& census = Census::Instance();
  const std::string expected = census.BeginOwnOpen(path);
  int fd = ::open(path.c_str(), flags);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  int error = errno;
  const std::string reached = fd >= 0 && !expected.empty() ? NodeOfDescriptor(fd) : std::string();
  // Before EndOwnOpen, which may wait while another thread looks at /proc: the
  // winner of the lock looks at /proc meanwhile, and must not find us there.
  if (fd >= 0 && lockOperation != 0 && ::flock(fd, lockOperation) != 0) {
    error = errno;
    ::close(fd);
    fd = -1;
  }
  census.EndOwnOpen(expected, reached);
  errno = error;
  return fd;
}

std::string NodeOfPath(std::string path) {
  for (int hop = 0; hop < 16; ++hop) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) break;
    const std::filesystem::path link(std::string(target, static_cast<std::size_t>(n)));
    path = (link.is_absolute() ? link : std::filesystem::path(path).parent_path() / link).lexically_normal().string();
  }
  return path;
}

std::string NodeOfDescriptor(int fd) {
  char target[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0 || target[0] != '/') return {};
  return std::string(target, static_cast<std::size_t>(n));
}

std::optional<pid_t> OtherProcessWithDeviceOpen(dev_t rdev, const std::string& node) {
  return Census::Instance().Opener(rdev, node);
}

}  // namespace mardiko
