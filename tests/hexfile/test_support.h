#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hexfile/firmware_image.h"
#include "support/files.h"
#include "support/recording_box.h"
#include "support/temp_dir.h"

namespace hexfile_test {

using ::ReadWholeFile;
using ::RecordingBox;
using ::TempDir;

// One Intel HEX record line with its checksum, without a line end.
std::string HexLine(std::uint8_t type, std::uint16_t address, const std::vector<std::uint8_t>& data);
// One S-record line (address of the type's length) with its checksum, without a line end.
std::string SLine(int type, std::uint32_t address, const std::vector<std::uint8_t>& data);

// What one load gave: result, messages, and the image (empty on failure).
struct Loaded {
  int result = 0;
  std::vector<std::string> messages;
  std::uint32_t startAddress = 0;
  std::uint32_t lastAddress = 0;
  std::vector<std::uint8_t> bytes;
};
Loaded LoadFile(const std::string& path);

}  // namespace hexfile_test
