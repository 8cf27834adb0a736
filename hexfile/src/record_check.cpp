#include "hexfile/records.h"

namespace mardiko {

namespace {

// Characters first (a bad digit also misreads the count, so it is the better
// message), then the length the count announces; the callers then check the
// meaning of the count, then the sum.
RecordFault CheckText(std::size_t length, std::size_t recordLength, bool allDigits) {
  if (!allDigits) return RecordFault::BadCharacter;
  if (length < recordLength) return RecordFault::TooShort;
  return RecordFault::None;
}

}  // namespace

RecordFault CheckHexRecord(const HexRecord& record, std::size_t length, const DecodeNotes& notes) {
  if (const RecordFault fault = CheckText(length, HexRecordLength(record.count), notes.allDigits);
      fault != RecordFault::None)
    return fault;
  if ((record.type == 2 || record.type == 4) && record.count != 2) return RecordFault::BadCount;
  return ((notes.sum + record.checksum) & 0xFFu) == 0 ? RecordFault::None : RecordFault::BadChecksum;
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

RecordFault CheckSRecord(const SRecord& record, std::size_t length, const DecodeNotes& notes) {
  if (const RecordFault fault = CheckText(length, SRecordLength(record.count), notes.allDigits);
      fault != RecordFault::None)
    return fault;
  return (~notes.sum & 0xFFu) == record.checksum ? RecordFault::None : RecordFault::BadChecksum;
}

}  // namespace mardiko
