#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "hexfile/firmware_image.h"
#include "platform/message_box.h"

namespace hexfile_test {

class RecordingBox : public IMessageBox {
 public:
  void Show(std::string_view text) override { messages.emplace_back(text); }
  std::vector<std::string> messages;
};

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  // Writes content byte for byte (no line-end translation) and returns the path.
  std::string Write(const std::string& name, std::string_view content) const;

 private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::string& path);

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
