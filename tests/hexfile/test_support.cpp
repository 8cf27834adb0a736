/*
 * Builds record lines with valid checksums and runs the loader on a file for the tests. HexLine
 * and SLine write each byte through AppendByte, which also adds it to a running sum, so the
 * checksum comes out of the same pass. LoadFile copies the image into a vector while a guard holds
 * the loader's buffer.
 */
#include "test_support.h"

#include <cstdio>

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace hexfile_test {

namespace {

void AppendByte(std::string& line, unsigned value, unsigned& sum) {
  static const char* const kDigits = "0123456789ABCDEF";
  line += kDigits[(value >> 4) & 0xF];
  line += kDigits[value & 0xF];
  sum += value;
}

}  // namespace

std::string HexLine(std::uint8_t type, std::uint16_t address, const std::vector<std::uint8_t>& data) {
  std::string line = ":";
  unsigned sum = 0;
  AppendByte(line, static_cast<unsigned>(data.size()), sum);
  AppendByte(line, address >> 8, sum);
  AppendByte(line, address & 0xFF, sum);
  AppendByte(line, type, sum);
  for (const std::uint8_t byte : data) AppendByte(line, byte, sum);
  unsigned ignored = 0;
  // Two's complement, so that all bytes of the record add up to 0 modulo 256: 00 00 00 01 sums to
  // 1 and gives FF. The outer mask turns 0x100 into 00 when the sum is already a multiple of 256.
  AppendByte(line, (0x100 - (sum & 0xFF)) & 0xFF, ignored);
  return line;
}

std::string SLine(int type, std::uint32_t address, const std::vector<std::uint8_t>& data) {
  const int addressLength = (type == 2 || type == 8) ? 3 : (type == 3 || type == 7) ? 4 : 2;
  std::string line = "S" + std::to_string(type);
  unsigned sum = 0;
  // The count covers address, data and checksum: an S9 line with no data has 2 + 0 + 1 = 3, and
  // its sum of 3 gives the ones' complement checksum FC.
  AppendByte(line, static_cast<unsigned>(addressLength + data.size() + 1), sum);
  for (int i = addressLength - 1; i >= 0; --i) AppendByte(line, (address >> (8 * i)) & 0xFF, sum);
  for (const std::uint8_t byte : data) AppendByte(line, byte, sum);
  unsigned ignored = 0;
  AppendByte(line, ~sum & 0xFF, ignored);
  return line;
}

Loaded LoadFile(const std::string& path) {
  RecordingBox box;
  FirmwareImage image;
  Loaded loaded;
  loaded.result = LoadHexImage(path, image, box);
  loaded.messages = box.messages;
  loaded.startAddress = image.startAddress;
  loaded.lastAddress = image.lastAddress;
  if (image.buffer != nullptr) {
    const ImageBufferGuard guard(image);
    // Widened before the + 1, which would wrap to 0 in 32 bits for a last address of 0xFFFFFFFF.
    loaded.bytes.assign(image.buffer, image.buffer + std::size_t{image.lastAddress} + 1);
  }
  return loaded;
}

}  // namespace hexfile_test
