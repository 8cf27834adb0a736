/*
 * Writes the bytes to a temporary file, syncs it and renames it over the target; a failure removes
 * the temporary file and leaves the target as it was.
 */
#include "atomic_file.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace devsim_tool {

std::string SaveAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The temporary file sits beside the target so that the rename stays on one file system.
  std::string temporary = path + ".XXXXXX";
  // mkstemp writes the chosen name back into the string, which the later rename and unlink use.
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return "cannot create a file beside " + path + ": " + std::strerror(errno);
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      // A write may take only part of the bytes, so the loop goes on from there.
      done += static_cast<size_t>(n);
    } else if (!(n < 0 && errno == EINTR)) {
      ok = false;
    }
  }
  // Kept now, because fsync and close may overwrite errno.
  const int error = ok ? 0 : errno;
  ok = ok && fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string text = std::strerror(error != 0 ? error : errno);
    unlink(temporary.c_str());
    return "cannot write " + path + ": " + text;
  }
  return "";
}

}  // namespace devsim_tool
