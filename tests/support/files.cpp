/*
 * Reads and writes whole files through binary streams, so no platform translates line ends and the
 * bytes stay as they are.
 */
#include "support/files.h"

#include <fstream>
#include <iterator>
#include <sstream>

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // An empty file sets failbit on text here, which does no harm: str() still returns the empty
  // string.
  text << in.rdbuf();
  return text.str();
}

std::vector<std::uint8_t> ReadBinaryFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteWholeFile(const std::string& path, std::string_view content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(content.data(), static_cast<std::streamsize>(content.size()));
}
