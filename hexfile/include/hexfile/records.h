#pragma once

#include <cstddef>
#include <cstdint>

namespace mardiko {

// One decoded Intel HEX record (the text after its ':').
struct HexRecord {
  std::uint8_t count = 0;       // number of data bytes
  std::uint16_t address = 0;    // offset of the first data byte
  std::uint8_t type = 0;        // record type
  std::uint8_t data[256] = {};  // the first count belong to the record
  std::uint8_t checksum = 0;    // as written in the line
};

// One decoded S-record (the text after its 'S').
struct SRecord {
  std::uint8_t type = 0;         // type character minus '0', not checked to be a digit
  std::uint8_t count = 0;        // bytes that follow: address, data and checksum
  std::uint8_t bytes[256] = {};  // the count - 1 bytes after the count, address first
  std::uint8_t checksum = 0;     // as written in the line
};

// Reads n hexadecimal characters, most significant first; any other character
// stands for the digit 0. Stops reading at a terminating zero: the characters a
// short text lacks count as 0 too. Of more than 8 characters the last 8 count.
std::int32_t HexToInt(const char* text, int n);

// Length of a record's text, mark through checksum, for the count it announces.
constexpr std::size_t HexRecordLength(std::uint8_t count) {
  return 11 + 2 * std::size_t{count};
}
constexpr std::size_t SRecordLength(std::uint8_t count) {
  return count >= 1 ? 4 + 2 * std::size_t{count} : 6;
}

// What a decoder noticed on the way, for the checks.
struct DecodeNotes {
  bool allDigits = true;  // every character it read was a hexadecimal digit (the S-record's type aside)
  std::uint8_t sum = 0;   // 8-bit sum of the bytes it decoded before the checksum, count first
};

// Decode one record from the length characters after its mark and return the
// length of the record's text (as above). They never fail and read nothing at or
// past text[length]; characters a short line lacks read as the digit 0, so one
// line always decodes to the same record. Elements of data/bytes beyond the
// record's own keep what an earlier record left. notes, when given, receive
// what the checks need of exactly the characters of the record's text that the
// line holds.
int ParseHexRecord(HexRecord& record, const char* text, std::size_t length, DecodeNotes* notes = nullptr);
int ParseSRecord(SRecord& record, const char* text, std::size_t length, DecodeNotes* notes = nullptr);

// What is wrong with a record line, checked beside the decoders.
enum class RecordFault {
  None,
  BadCharacter,  // a character of the record's text is not a hexadecimal digit
  TooShort,      // the line ends before the record its count announces
  BadCount,      // the count does not fit the type (see CheckSRecord, CheckHexRecord)
  BadChecksum,
};

// Checks a record decoded from a line of length characters (mark included),
// given what its decoder noted.
//
// Intel HEX: the 8-bit sum of all the record's bytes, checksum included, must be
// 0; a type 2 or 4 record must have a count of 2, as its base is formed from two
// data bytes.
RecordFault CheckHexRecord(const HexRecord& record, std::size_t length, const DecodeNotes& notes);
// S-record: the checksum must be the ones' complement of the sum of count,
// address and data bytes, and the line must hold the text its count announces.
// The count is not checked against the type: a record too short for its address
// places nothing (an end record still ends).
RecordFault CheckSRecord(const SRecord& record, std::size_t length, const DecodeNotes& notes);

// Address length in bytes of an S-record type, 0 for the types without one.
int SRecordAddressLength(std::uint8_t type);

}  // namespace mardiko
