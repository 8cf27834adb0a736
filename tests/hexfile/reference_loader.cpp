/*
 * Loads a hex file into a map from address to byte, by simple steps, and checks a flat memory
 * image against it. LoadReference cuts the text into pieces and hands those that are not empty to
 * Walk::Visit, which picks the Intel or Motorola decoder by the first characters. The Walk carries
 * the base address, the end flag and the stored bytes from one record to the next, so pieces must
 * be visited in file order. The first fault ends the load with a message; otherwise the highest
 * address written decides how far the image reaches. SameImage then expects 0xFF wherever the map
 * has no byte.
 */
#include "reference_loader.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

namespace hexfile_test {

namespace {

// The longest Intel record, 11 + 2 * 255 = 521 characters, fits in one piece. What follows in a
// longer line is judged as a piece of its own.
constexpr std::size_t kPiece = 539;  // characters a line is read in, at most
constexpr std::uint64_t kLastAllowed = 0x0FFFFFFF;

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The characters of a record after its mark; those past the end read as 0.
struct Fields {
  std::string_view text;
  // Cleared by a bad character but not by a missing one, so a line that merely stops early is
  // reported as too short.
  bool allDigits = true;

  unsigned Byte(std::size_t at) { return Digit(at) * 16 + Digit(at + 1); }
  unsigned Digit(std::size_t at) {
    if (at >= text.size()) return 0;
    const int value = DigitValue(text[at]);
    if (value < 0) allDigits = false;
    return value < 0 ? 0 : static_cast<unsigned>(value);
  }
};

enum class Fault { None, Character, Short, Count, Checksum };

std::string FaultMessage(Fault fault, std::uint64_t line) {
  const char* text = "";
  switch (fault) {
    case Fault::Character:
      text = "invalid character in line ";
      break;
    case Fault::Short:
      text = "record too short in line ";
      break;
    case Fault::Count:
      text = "count error in line ";
      break;
    case Fault::Checksum:
      text = "checksum error in line ";
      break;
    case Fault::None:
      break;
  }
  return text + std::to_string(line) + ".";
}

struct Walk {
  std::uint64_t base = 0;
  bool ended = false;
  std::uint64_t highest = 0;  // the highest address a data byte occupies
  std::map<std::uint64_t, std::uint8_t> bytes;

  // The data must not be empty, or highest would be computed from address - 1, which wraps at
  // address 0; both callers test for this. Four bytes at 0x10 make highest 0x13. A later record
  // overwrites earlier bytes at the same address.
  void Put(std::uint64_t address, const std::vector<unsigned>& data) {
    for (std::size_t i = 0; i < data.size(); ++i) bytes[address + i] = static_cast<std::uint8_t>(data[i]);
    highest = std::max(highest, address + data.size() - 1);
  }

  // piece: without its LF, cut at its first zero byte, not empty.
  Fault Visit(std::string_view piece) {
    if (piece[0] == ':') return Intel(piece);
    if (piece[0] == 'S' && piece.size() > 1 && piece[1] >= '0' && piece[1] <= '9') return Motorola(piece);
    return Fault::None;  // not a record; an "S" without a digit only decodes to a type that nothing uses
  }

  Fault Intel(std::string_view piece) {
    Fields f{piece.substr(1)};
    const unsigned count = f.Byte(0);
    const unsigned address = f.Byte(2) * 256 + f.Byte(4);
    const unsigned type = f.Byte(6);
    std::vector<unsigned> data;
    for (unsigned i = 0; i < count; ++i) data.push_back(f.Byte(8 + 2 * i));
    const unsigned checksum = f.Byte(8 + 2 * count);
    // This test comes first because a bad digit in the count also misreads the length: ":0G0010"
    // reads as count 0 and is reported for its character.
    if (!f.allDigits) return Fault::Character;
    if (piece.size() < 11 + 2 * count) return Fault::Short;
    // Must precede the base updates below, which read data[0] and data[1].
    if ((type == 2 || type == 4) && count != 2) return Fault::Count;
    // The checksum is part of the sum, which must be a multiple of 256: for ":0400100001020304E2"
    // it is 4 + 0x10 + 10 + 0xE2 = 256.
    unsigned sum = count + (address >> 8) + (address & 0xFF) + type + checksum;
    for (const unsigned byte : data) sum += byte;
    if (sum % 256 != 0) return Fault::Checksum;
    if (type == 0 && count > 0) Put(base + address, data);
    if (type == 1) ended = true;
    // Either type replaces the whole base: data 10 00 in type 2 and 00 01 in type 4 both give
    // 0x10000.
    if (type == 2) base = std::uint64_t{data[0] * 256 + data[1]} * 16;
    if (type == 4) base = std::uint64_t{data[0] * 256 + data[1]} * 65536;
    return Fault::None;
  }

  Fault Motorola(std::string_view piece) {
    const int type = piece[1] - '0';
    Fields f{piece.substr(1)};
    const unsigned count = f.Byte(1);
    std::vector<unsigned> carried;  // address, then data
    // Written as i + 1 < count because count - 1 would wrap for a count of 0.
    for (unsigned i = 0; i + 1 < count; ++i) carried.push_back(f.Byte(3 + 2 * i));
    const unsigned checksum = f.Byte(3 + 2 * carried.size());
    if (!f.allDigits) return Fault::Character;
    // A count of 0 still needs its checksum, so "S000FF" has just the 6 characters required.
    if (piece.size() < (count == 0 ? 6 : 4 + 2 * count)) return Fault::Short;
    unsigned sum = count;
    for (const unsigned byte : carried) sum += byte;
    // The checksum is the complement of the sum's low byte: for "S107100001020304DE" the sum is
    // 0x21 and its complement 0xDE.
    if ((~sum & 0xFF) != checksum) return Fault::Checksum;
    if (type >= 1 && type <= 3) {
      const std::size_t addressLength = static_cast<std::size_t>(type) + 1;
      // Types 1, 2 and 3 have 2, 3 and 4 address bytes. A record with no byte beyond them, or too
      // few for the address, stores nothing and is no fault.
      if (carried.size() > addressLength) {
        std::uint64_t address = 0;
        for (std::size_t i = 0; i < addressLength; ++i) address = address * 256 + carried[i];
        Put(address,
            std::vector<unsigned>(carried.begin() + static_cast<std::ptrdiff_t>(addressLength), carried.end()));
      }
    }
    if (type >= 7) ended = true;
    return Fault::None;
  }
};

}  // namespace

ReferenceLoad LoadReference(std::string_view file) {
  // Text mode: 0x1A ends the file, CR LF reads as LF.
  file = file.substr(0, file.find('\x1A'));
  std::string text;
  for (std::size_t i = 0; i < file.size(); ++i) {
    // Only a CR directly before an LF is dropped; any other stays and counts towards the length of
    // its piece.
    if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n') continue;
    text += file[i];
  }

  Walk walk;
  std::uint64_t line = 1;
  std::size_t at = 0;
  while (at < text.size() && !walk.ended) {
    // A piece: up to and including the next LF, at most kPiece characters.
    std::size_t size = std::min(kPiece, text.size() - at);
    const std::size_t lf = text.find('\n', at);
    bool endsLine = false;
    // An LF beyond the limit is left for a later piece, so the pieces of one long line share its
    // number.
    if (lf != std::string::npos && lf - at < size) {
      size = lf - at + 1;
      endsLine = true;
    }
    std::string_view piece(text.data() + at, endsLine ? size - 1 : size);
    at += size;
    piece = piece.substr(0, piece.find('\0'));
    if (!piece.empty()) {
      if (const Fault fault = walk.Visit(piece); fault != Fault::None) return {false, FaultMessage(fault, line), 0, {}};
    }
    if (endsLine) ++line;
  }
  // Rounds up to the end of a 16-byte row, with 0x3FFF as the least: a highest address of 0x4005
  // gives 0x400F.
  const std::uint64_t last = std::max<std::uint64_t>(walk.highest | 0xF, 0x3FFF);
  if (last > kLastAllowed) return {false, "Memory allocation error.", 0, {}};
  return {true, "", static_cast<std::uint32_t>(last), std::move(walk.bytes)};
}

// The image must hold lastAddress + 1 bytes. The map's addresses lie within that range once both
// last addresses agree.
bool SameImage(const ReferenceLoad& reference, const std::uint8_t* image, std::uint32_t lastAddress) {
  if (!reference.ok || lastAddress != reference.lastAddress) return false;
  const auto blank = [image](std::uint64_t from, std::uint64_t to) {
    return std::all_of(image + from, image + to, [](std::uint8_t byte) { return byte == 0xFF; });
  };
  std::uint64_t next = 0;  // every address below has been compared
  for (const auto& [address, byte] : reference.bytes) {
    // The map runs in ascending order, so the gap before each byte is checked once; blank excludes
    // its upper end and accepts an empty range.
    if (!blank(next, address) || image[address] != byte) return false;
    next = address + 1;
  }
  return blank(next, std::uint64_t{lastAddress} + 1);
}

}  // namespace hexfile_test
