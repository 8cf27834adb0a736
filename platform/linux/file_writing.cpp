#include "file_writing.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/os_services.h"

namespace mardiko {

bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {
      errno = EIO;
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool FollowLinks(std::string& path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || n > PATH_MAX) return false;
    std::string next(target.data(), static_cast<std::size_t>(n));
    if (next.front() != '/') next.insert(0, path, 0, FileNameOffset(path));
    path = std::move(next);
  }
  errno = ELOOP;
  return false;
}

int WriteInPlace(const std::string& path, const void* data, std::size_t size, InPlace what) {
  const bool file = what == InPlace::PlainFile;
  // A FIFO's open waits for its reader; a plain file's must not wait on anything.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (file ? O_NONBLOCK : 0));
  if (fd < 0) return errno;
  bool ok = true;
  if (file) {
    struct stat info {};
    ok = ::fstat(fd, &info) == 0;
    if (ok && !S_ISREG(info.st_mode)) {
      ok = false;
      errno = EINVAL;
    }
    ok = ok && ::flock(fd, LOCK_EX) == 0;
  }
  ok = ok && WriteAll(fd, data, size);
  // The length is cut only after the new bytes are in.
  ok = ok && (!file || (::ftruncate(fd, static_cast<off_t>(size)) == 0 && ::fsync(fd) == 0));
  int error = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) error = errno;
  return error;
}

Replacement ReplaceThroughTemporary(const std::string& target, const void* data, std::size_t size,
                                    const struct stat* old) {
  const std::string base = target + ".mardiko-";
  std::random_device seed;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = base + std::to_string(::getpid()) + "-" + std::to_string(seed());
    // 0666 less the umask (or as the folder's default ACL says), as a plain create gives.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) return {errno, true};
  }
  if (fd < 0) return {EEXIST, true};
  bool ok = true;
  if (old != nullptr) {
    ok = ::fchmod(fd, old->st_mode & 07777) == 0;
    // The owner matters only when root writes someone else's file; others can't.
    if (ok && ::fchown(fd, old->st_uid, old->st_gid) != 0) {
    }
  }
  ok = ok && WriteAll(fd, data, size);
  // On the disk before the rename, or a crash could leave an empty file in its place.
  ok = ok && ::fsync(fd) == 0;
  int error = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return {error, false};
  }
  // The rename itself lives in the folder.
  const int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    const bool synced = ::fsync(folder) == 0;
    error = errno;
    ::close(folder);
    if (!synced && error != EINVAL) return {error, false};
  }
  return {};
}

std::string FolderOf(const std::string& path) {
  const std::size_t name = FileNameOffset(path);
  if (name == 0) return ".";
  if (name == 1) return "/";
  return path.substr(0, name - 1);
}

}  // namespace mardiko
