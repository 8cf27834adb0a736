/*
 * Keeps a symbolic link at a chosen path until the object goes. Point builds the link under a
 * temporary name, renames it into place and remembers path and target; Remove compares against
 * those before it unlinks anything.
 */
#include "slave_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace devsim_tool {

namespace {

std::string ReadLink(const std::string& path) {
  std::vector<char> buffer(4096);
  const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
  // readlink adds no terminating zero, so the length comes from n; a failure gives an empty
  // string.
  return n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : std::string();
}

}  // namespace

SlaveLink::~SlaveLink() {
  Remove();
}

void SlaveLink::Remove() {
  // Only our own link: someone may have put something else there meanwhile.
  if (!path_.empty() && ReadLink(path_) == target_) unlink(path_.c_str());
  path_.clear();
}

std::string SlaveLink::Point(const std::string& path, const std::string& target) {
  struct stat info {};
  // lstat looks at the link itself, so a link whose target is gone can still be replaced.
  if (lstat(path.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
    return "refusing to replace " + path + ": it is not a symbolic link";
  }
  const std::string temporary = path + ".devsim-" + std::to_string(getpid());
  // A leftover with this name would make symlink fail.
  unlink(temporary.c_str());
  if (symlink(target.c_str(), temporary.c_str()) != 0) {
    return "cannot make the link " + path + ": " + std::strerror(errno);
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string error = std::strerror(errno);
    unlink(temporary.c_str());
    return "cannot make the link " + path + ": " + error;
  }
  // The old link goes only once the new one stands, and before path_ and target_, which Remove
  // needs, are overwritten.
  if (!path_.empty() && path_ != path) Remove();
  path_ = path;
  target_ = target;
  return "";
}

}  // namespace devsim_tool
