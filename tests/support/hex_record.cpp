/*
 * Builds Intel HEX text for tests, one record at a time, with the full region made by repeated
 * calls to the single-record builder.
 */
#include "support/hex_record.h"

#include <array>
#include <cstdio>

std::string HexRecordLine(std::uint8_t type, std::uint16_t address, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(address >> 8),
                                     static_cast<std::uint8_t>(address & 0xFF), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  std::uint8_t sum = 0;
  for (const std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
  // The two's complement makes all bytes of the record add up to 0 modulo 256: the end record's 00
  // 00 00 01 sums to 1, so FF follows and the line is :00000001FF.
  bytes.push_back(static_cast<std::uint8_t>(0x100 - sum));
  std::string line = ":";
  for (const std::uint8_t b : bytes) {
    std::array<char, 3> hex{};
    std::snprintf(hex.data(), hex.size(), "%02X", b);
    line += hex.data();
  }
  return line + "\n";
}

std::string FullDownloadRegionHex() {
  std::string text;
  for (unsigned address = 0; address < 0x4000; address += 16) {
    std::vector<std::uint8_t> data(16);
    // Kept to the low byte: offset 20 gives 260, stored as 4.
    for (unsigned i = 0; i < 16; ++i) data[i] = static_cast<std::uint8_t>((address + i) * 13);
    text += HexRecordLine(0, static_cast<std::uint16_t>(address), data);
  }
  return text + HexRecordLine(1, 0, {});
}
