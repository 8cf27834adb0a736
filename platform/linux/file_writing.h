#pragma once

// The file-writing steps that the settings file and the other file services share.

#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace mardiko {

// Writes all size bytes to fd, again after an interrupted or short write; false
// (errno set) on an error.
bool WriteAll(int fd, const void* data, std::size_t size);

// The file a chain of symbolic links at path ends at (path itself when it is
// none); a link that names no file yet ends at the file it names. False (errno
// set) when a link can't be read or the chain loops.
bool FollowLinks(std::string& path);

// The folder of path: "." for a bare name, "/" for a name at the root.
std::string FolderOf(const std::string& path);

// Writes size bytes over what is at path, where it lies. A node (a device, a
// FIFO) is only written to: renaming over it would put a plain file in its place.
// A plain file, where no temporary can be made beside it, is written under an
// exclusive lock, so that two such writes don't interleave, then cut to size and
// put on the disk. Returns 0 or the errno.
enum class InPlace { Node, PlainFile };
int WriteInPlace(const std::string& path, const void* data, std::size_t size, InPlace what);

// How a replacement through a temporary file went: error 0, or the errno of the
// step that failed; atCreate when that was making the temporary (EACCES or EPERM
// there: the folder takes no new file).
struct Replacement {
  int error = 0;
  bool atCreate = false;
};

// Writes size bytes to a new file beside target and renames it over target, so a
// failure leaves the old file whole and no temporary behind; the bytes and the
// rename are on the disk before it returns. old is target's status where it
// exists: its mode (and, where this user may, its owner) are kept; without it the
// file gets what a plain create would.
Replacement ReplaceThroughTemporary(const std::string& target, const void* data, std::size_t size,
                                    const struct stat* old);

}  // namespace mardiko
