#include "hexfile/records.h"

#include <cstring>

#include "hex_digits.h"

namespace {

// The longest text a decoder can look at after the mark: an Intel HEX record of
// count 255 (10 + 2 * 255 characters); an S-record needs at most 513.
constexpr std::size_t kLongestRecordText = 520;

// A bounded view of a line: positions at or past length read as the digit 0.
class LineText {
 public:
  LineText(const char* text, std::size_t length) : text_(text), length_(length) {}

  std::uint8_t Byte(std::size_t pos) const {
    if (pos + 1 < length_) return PairAt(text_ + pos);
    if (pos < length_) return static_cast<std::uint8_t>(DigitOf(text_[pos]) << 4);
    return 0;
  }
  std::uint16_t Word(std::size_t pos) const { return static_cast<std::uint16_t>((Byte(pos) << 8) | Byte(pos + 2)); }

  // Fills out[0..n) from the pairs starting at pos.
  void Bytes(std::size_t pos, std::size_t n, std::uint8_t* out) const {
    if (pos + 2 * n <= length_) {
      const char* p = text_ + pos;
      for (std::size_t i = 0; i < n; ++i, p += 2) out[i] = PairAt(p);
      return;
    }
    for (std::size_t i = 0; i < n; ++i) out[i] = Byte(pos + 2 * i);
  }

 private:
  const char* text_;
  std::size_t length_;
};

}  // namespace

std::int32_t HexToInt(const char* text, int n) {
  if (n <= 0) return 0;
  std::uint32_t value = 0;
  int i = 0;
  for (; i < n && text[i] != '\0'; ++i) value = (value << 4) | DigitOf(text[i]);
  // The terminator and whatever the text lacks still take their 4-bit places.
  const int missing = n - i;
  value = missing >= 8 ? 0 : value << (4 * missing);
  return static_cast<std::int32_t>(value);
}

int ParseHexRecord(HexRecord& record, const char* text, std::size_t length) {
  const LineText line(text, length);
  record.count = line.Byte(0);
  record.address = line.Word(2);
  record.type = line.Byte(6);
  line.Bytes(8, record.count, record.data);
  record.checksum = line.Byte(8 + 2 * static_cast<std::size_t>(record.count));
  return 11 + 2 * record.count;
}

int ParseHexRecord(HexRecord& record, const char* text) {
  return ParseHexRecord(record, text, strnlen(text, kLongestRecordText));
}

int ParseSRecord(SRecord& record, const char* text, std::size_t length) {
  const LineText line(text, length);
  // The type character is read even when it is the terminator: it is never past it.
  record.type = static_cast<std::uint8_t>(static_cast<unsigned char>(length > 0 ? text[0] : '\0') - 0x30);
  record.count = line.Byte(1);
  const std::size_t carried = record.count > 1 ? record.count - 1u : 0u;
  line.Bytes(3, carried, record.bytes);
  record.checksum = line.Byte(3 + 2 * carried);
  return record.count >= 1 ? 4 + 2 * record.count : 6;
}

int ParseSRecord(SRecord& record, const char* text) {
  return ParseSRecord(record, text, strnlen(text, kLongestRecordText));
}
