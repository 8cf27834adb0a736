#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace mardiko {

// Opens a firmware file for reading in binary (the piece reader does the
// text-mode translation). nullptr when it cannot be opened or is a directory:
// Windows refuses to open a directory as a file, and so do we. Never waits: a named
// pipe without a writer opens at once (and then has no length).
std::FILE* OpenFirmwareFile(const std::string& path);

// The byte length of the open file, -1 when it has none: a pipe, a terminal,
// anything that is not a plain file.
std::int64_t FirmwareFileLength(std::FILE* file);

}  // namespace mardiko
