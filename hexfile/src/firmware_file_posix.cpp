#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "firmware_file.h"

namespace mardiko {

std::FILE* OpenFirmwareFile(const std::string& path) {
  // O_NONBLOCK only keeps the open of a pipe or device from waiting; a plain
  // file gets its blocking reads back before anything is read.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat status {};
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    close(fd);
    return nullptr;
  }
  if (S_ISREG(status.st_mode)) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) close(fd);
  return file;
}

std::int64_t FirmwareFileLength(std::FILE* file) {
  struct stat status {};
  if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return static_cast<std::int64_t>(status.st_size);
}

}  // namespace mardiko
