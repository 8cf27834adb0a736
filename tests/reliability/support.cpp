/*
 * Builds a small HEX firmware text with its expected 16 KB image, and reads the process's
 * descriptor count and resident memory from /proc.
 */
#include "support.h"

#include <filesystem>
#include <fstream>

Firmware MakeFirmware() {
  Firmware fw;
  fw.first16k.assign(0x4000, 0xFF);
  for (std::uint16_t address = 0; address < 0x200; address += 16) {
    std::vector<std::uint8_t> data;
    data.reserve(16);
    // The cast wraps modulo 256: address 0x50 with i = 4 gives 84 * 3 + 7 = 259, stored as 0x03.
    for (int i = 0; i < 16; ++i) data.push_back(static_cast<std::uint8_t>((address + i) * 3 + 7));
    fw.text += HexRecordLine(0, address, data);
    std::copy(data.begin(), data.end(), fw.first16k.begin() + address);
  }
  fw.text += HexRecordLine(0, 0x3FFE, {0xAB, 0xCD});
  fw.first16k[0x3FFE] = 0xAB;
  fw.first16k[0x3FFF] = 0xCD;
  fw.text += kHexEnd;
  return fw;
}

int OpenDescriptorCount() {
  // The iterator's own descriptor is counted too, the same in every call, so compare counts rather
  // than read them as absolute.
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

std::int64_t ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      std::int64_t kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(4096, '\n');
  }
  return -1;
}

std::int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}
