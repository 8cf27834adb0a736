#pragma once

// The file-writing steps that the settings file and the other file services share.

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

}  // namespace mardiko
