#include "open_file.h"
#include "platform/windows_utf8.h"

namespace mardiko::signature {

// In the program's path encoding: UTF-8 through the wide services for the command line.
std::FILE* OpenForReading(const std::string& path) {
  return OpenFileForReading(path);
}

}  // namespace mardiko::signature
