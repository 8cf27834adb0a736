#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Whole files, byte for byte; a file that cannot be opened reads as empty.
std::string ReadWholeFile(const std::string& path);
std::vector<std::uint8_t> ReadBinaryFile(const std::string& path);
void WriteWholeFile(const std::string& path, std::string_view content);

// Named pipes (FIFOs) in the file system, which Windows' file systems don't have.
bool FileSystemHasNamedPipes();
// Makes one at path; false on failure.
bool MakeNamedPipe(const std::string& path);

// Whether file names are byte strings that reach the file system unchanged (POSIX),
// not text in a code page that the system recodes (Windows).
bool FileNamesAreBytes();
