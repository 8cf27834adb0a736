#include "firmware_file.h"
#include "platform/windows_utf8.h"

namespace mardiko {

std::FILE* OpenFirmwareFile(const std::string& path) {
  // In the program's path encoding: UTF-8 names through the wide services for the
  // command line, ANSI ones for the window.
  if (mardiko::IsFolder(path)) return nullptr;
  return mardiko::OpenFileForReading(path);
}

std::int64_t FirmwareFileLength(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long length = std::ftell(file);
  if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) return -1;
  return length;
}

}  // namespace mardiko
