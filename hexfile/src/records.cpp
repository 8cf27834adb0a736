#include "hexfile/records.h"

#include <cstring>

#include "hex_digits.h"

namespace mardiko {

namespace {

// A bounded view of a line: positions at or past length read as the digit 0.
// It notes whether every character it read was a hexadecimal digit, and sums
// the bytes it decodes.
class LineText {
 public:
  LineText(const char* text, std::size_t length) : text_(text), length_(length) {}

  std::uint8_t Byte(std::size_t pos) {
    const std::uint8_t byte = Peek(pos);
    sum_ += byte;
    return byte;
  }

  // Fills out[0..n) from the pairs starting at pos.
  void Bytes(std::size_t pos, std::size_t n, std::uint8_t* out) {
    if (pos + 2 * n <= length_) {
      if (!DecodeBytes(text_ + pos, n, out, sum_)) NoteNotDigit();
      return;
    }
    for (std::size_t i = 0; i < n; ++i) out[i] = Byte(pos + 2 * i);
  }

  // A byte that is not summed: the checksum.
  std::uint8_t Peek(std::size_t pos) {
    if (pos + 1 < length_) {
      const unsigned entry = PairEntry(text_ + pos);
      seen_ |= entry;
      return static_cast<std::uint8_t>(entry);
    }
    if (pos < length_) {
      if (!IsHexDigit(text_[pos])) seen_ |= kPairNotHex;
      return static_cast<std::uint8_t>(DigitOf(text_[pos]) << 4);
    }
    return 0;
  }

  void Add(unsigned value) { sum_ += value; }
  void NoteNotDigit() { seen_ |= kPairNotHex; }
  void Tell(DecodeNotes* notes) const {
    if (notes == nullptr) return;
    notes->allDigits = (seen_ & kPairNotHex) == 0;
    notes->sum = static_cast<std::uint8_t>(sum_);
  }

 private:
  const char* text_;
  std::size_t length_;
  unsigned seen_ = 0;
  unsigned sum_ = 0;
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

int ParseHexRecord(HexRecord& record, const char* text, std::size_t length, DecodeNotes* notes) {
  LineText line(text, length);
  record.count = line.Byte(0);
  if (const std::size_t dataEnd = 8 + 2 * std::size_t{record.count}; dataEnd + 2 <= length) {
    // The line holds the whole record: no bounds to watch. The data go straight
    // into the record, so that reading them back does not wait on a store.
    const unsigned high = PairEntry(text + 2);
    const unsigned low = PairEntry(text + 4);
    const unsigned type = PairEntry(text + 6);
    const unsigned checksum = PairEntry(text + dataEnd);
    record.address = static_cast<std::uint16_t>(((high & 0xFFu) << 8) | (low & 0xFFu));
    record.type = static_cast<std::uint8_t>(type);
    record.checksum = static_cast<std::uint8_t>(checksum);
    line.Add((high & 0xFFu) + (low & 0xFFu) + (type & 0xFFu));
    if (((high | low | type | checksum) & kPairNotHex) != 0) line.NoteNotDigit();
    line.Bytes(8, record.count, record.data);
  } else {
    record.address = static_cast<std::uint16_t>((line.Byte(2) << 8) | line.Byte(4));
    record.type = line.Byte(6);
    line.Bytes(8, record.count, record.data);
    record.checksum = line.Peek(dataEnd);
  }
  line.Tell(notes);
  return static_cast<int>(HexRecordLength(record.count));
}

int ParseSRecord(SRecord& record, const char* text, std::size_t length, DecodeNotes* notes) {
  LineText line(text, length);
  // The type character is read even when it is the terminator: it is never past it.
  record.type = static_cast<std::uint8_t>(static_cast<unsigned char>(length > 0 ? text[0] : '\0') - 0x30);
  record.count = line.Byte(1);
  const std::size_t carried = record.count > 1 ? record.count - 1u : 0u;
  line.Bytes(3, carried, record.bytes);
  record.checksum = line.Peek(3 + 2 * carried);
  line.Tell(notes);
  return static_cast<int>(SRecordLength(record.count));
}

}  // namespace mardiko
