#include <algorithm>

#include "hex_digits.h"
#include "hexfile/records.h"

namespace {

bool AllHexDigits(const char* begin, const char* end) {
  std::uint8_t seen = 0;
  for (const char* p = begin; p < end; ++p) seen |= kHexDigit[static_cast<unsigned char>(*p)];
  return (seen & kNotHexDigit) == 0;
}

// Characters first (a bad digit also misreads the count, so it is the better
// message), then the length the count announces, then the meaning of the count,
// then the sum.
RecordFault CheckText(const char* line, std::size_t length, std::size_t first, std::size_t recordLength) {
  if (!AllHexDigits(line + first, line + std::min(length, recordLength))) return RecordFault::BadCharacter;
  if (length < recordLength) return RecordFault::TooShort;
  return RecordFault::None;
}

}  // namespace

RecordFault CheckHexRecord(const HexRecord& record, const char* line, std::size_t length) {
  const std::size_t recordLength = 11 + 2 * static_cast<std::size_t>(record.count);
  if (const RecordFault fault = CheckText(line, length, 1, recordLength); fault != RecordFault::None) return fault;
  if ((record.type == 2 || record.type == 4) && record.count != 2) return RecordFault::BadCount;
  unsigned sum = record.count + (record.address >> 8) + (record.address & 0xFFu) + record.type + record.checksum;
  for (int i = 0; i < record.count; ++i) sum += record.data[i];
  return (sum & 0xFFu) == 0 ? RecordFault::None : RecordFault::BadChecksum;
}

int SRecordAddressLength(std::uint8_t type) {
  switch (type) {
    case 1:
    case 9:
      return 2;
    case 2:
    case 8:
      return 3;
    case 3:
    case 7:
      return 4;
    default:
      return 0;
  }
}

RecordFault CheckSRecord(const SRecord& record, const char* line, std::size_t length) {
  const std::size_t recordLength = record.count >= 1 ? 4 + 2 * static_cast<std::size_t>(record.count) : 6;
  if (const RecordFault fault = CheckText(line, length, 2, recordLength); fault != RecordFault::None) return fault;
  if (const int addressLength = SRecordAddressLength(record.type);
      addressLength > 0 && record.count < addressLength + 1) {
    return RecordFault::BadCount;
  }
  unsigned sum = record.count;
  for (int i = 0; i + 1 < record.count; ++i) sum += record.bytes[i];
  return (~sum & 0xFFu) == record.checksum ? RecordFault::None : RecordFault::BadChecksum;
}
