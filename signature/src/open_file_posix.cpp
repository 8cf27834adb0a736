#include "open_file.h"

namespace mardiko::signature {

std::FILE* OpenForReading(const std::string& path) {
  return std::fopen(path.c_str(), "rb");
}

}  // namespace mardiko::signature
