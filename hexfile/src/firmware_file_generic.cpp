/*
 * Opens and measures a file with standard library calls alone.
 */
#include <filesystem>
#include <system_error>

#include "firmware_file.h"

std::FILE* OpenFirmwareFile(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return nullptr;
  return std::fopen(path.c_str(), "rb");
}

std::int64_t FirmwareFileLength(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long length = std::ftell(file);
  // Measuring moved the position to the end; without this rewind the first read would get nothing.
  if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) return -1;
  return length;
}
