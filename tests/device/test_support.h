#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_box.h"

// Keeps every message it is shown, in order.
class RecordingBox : public IMessageBox {
 public:
  void Show(std::string_view text) override { messages.emplace_back(text); }
  std::vector<std::string> messages;
};

// A scratch directory removed with everything in it when the test ends.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  // Writes text to a file in the directory and returns its path.
  std::string Write(const std::string& name, std::string_view text) const;

 private:
  std::filesystem::path path_;
};

// One Intel HEX data record (type 0) at a 16-bit address, with its checksum.
std::string HexDataRecord(std::uint16_t address, const std::vector<std::uint8_t>& data);
// An extended linear address record (type 4) for the upper 16 address bits.
std::string HexLinearAddressRecord(std::uint16_t upper);
inline constexpr std::string_view kHexEndRecord = ":00000001FF\n";

std::vector<std::uint8_t> ReadBinaryFile(const std::string& path);

// What a run of the command-line program left behind.
struct CliRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};
// Runs mardiko-cli with args; stderr goes to a pseudo-terminal when stderrIsTerminal.
CliRun RunCli(const std::vector<std::string>& args, bool stderrIsTerminal = false);
