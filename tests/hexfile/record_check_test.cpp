#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hexfile/records.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

struct CheckRow {
  std::string line;
  RecordFault expected;
};

RecordFault Check(const std::string& line) {
  DecodeNotes notes;
  if (line[0] == ':') {
    HexRecord record;
    ParseHexRecord(record, line.c_str() + 1, line.size() - 1, &notes);
    return CheckHexRecord(record, line.size(), notes);
  }
  SRecord record;
  ParseSRecord(record, line.c_str() + 1, line.size() - 1, &notes);
  return CheckSRecord(record, line.size(), notes);
}

TEST(RecordCheck, Table) {
  const std::vector<CheckRow> rows = {
      {":0400100001020304E2", RecordFault::None},
      {":0400100001020304e2", RecordFault::None},  // lower-case digits are digits
      {":0400100001020304E2 \r", RecordFault::None},
      {":00000001FF", RecordFault::None},
      {":020000040001F9", RecordFault::None},
      {":0400100001020304E3", RecordFault::BadChecksum},
      {":0400100001020305E2", RecordFault::BadChecksum},
      {":0400100001020304", RecordFault::TooShort},
      {":", RecordFault::TooShort},
      {":04001000010G0304E2", RecordFault::BadCharacter},
      {":04001000 1020304E2", RecordFault::BadCharacter},
      {":0G0010", RecordFault::BadCharacter},  // a bad character wins over the length it misreads
      {":0100000210ED", RecordFault::BadCount},
      {":03000004000100F8", RecordFault::BadCount},
      {":0100000300FC", RecordFault::None},  // other types may carry what they like
      {"S107100001020304DE", RecordFault::None},
      {"S9030000FC", RecordFault::None},
      {"S0030000FC", RecordFault::None},
      {"S000FF", RecordFault::None},
      {"S5030002FA", RecordFault::None},
      {"S107100001020304DF", RecordFault::BadChecksum},
      {"S10710000102", RecordFault::TooShort},
      {"S1071000010X0304DE", RecordFault::BadCharacter},
      // Counts too small to hold the type's address are no fault: such records carry no data.
      {"S1030000FC", RecordFault::None},
      {"S10200FD", RecordFault::None},
      {"S101FE", RecordFault::None},
      {"S100FF", RecordFault::None},
      {"S20400000 0FB", RecordFault::BadCharacter},
      {"S204000000FB", RecordFault::None},
      {"S20300 00FC", RecordFault::BadCharacter},
      {"S2030000FC", RecordFault::None},
      {"S30500000000FA", RecordFault::None},
      {"S304000000FB", RecordFault::None},
      {"S70500000000FA", RecordFault::None},
      {"S704000000FB", RecordFault::None},
      {"S804000000FB", RecordFault::None},
      {"S8030000FC", RecordFault::None},
      {"S90200FD", RecordFault::None},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Check(row.line), row.expected) << row.line;
  }
}

// Data lengths around the 16 bytes the SIMD decoding takes at a time (its tail
// overlaps bytes already decoded, which must not be summed twice). The default
// build runs this against the SSE2 decoding, the plain CI build against the
// scalar one.
TEST(RecordCheck, EveryByteCountsOnceAtEveryLength) {
  for (const unsigned count : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 200u, 250u, 255u}) {
    std::vector<std::uint8_t> data(count);
    unsigned sum = count + 0x12 + 0x34;
    for (unsigned i = 0; i < count; ++i) {
      data[i] = static_cast<std::uint8_t>(i * 37 + 11);
      sum += data[i];
    }
    const auto Pair = [](unsigned value) {
      char text[3];
      std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
      return std::string(text);
    };
    std::string body = Pair(count) + "1234" + "00";
    for (const std::uint8_t byte : data) body += Pair(byte);
    const std::string hex = ":" + body + Pair(0x100 - (sum & 0xFF));
    SCOPED_TRACE(hex);
    EXPECT_EQ(Check(hex), RecordFault::None);
    HexRecord record;
    ParseHexRecord(record, hex.c_str() + 1, hex.size() - 1);
    EXPECT_EQ(std::vector<std::uint8_t>(record.data, record.data + count), data);
    // One byte changed anywhere (the last one sits in the overlapping tail) breaks the sum.
    for (const unsigned at : {0u, count / 2, count - 1}) {
      std::string changed = hex;
      char& digit = changed[9 + 2 * at + 1];
      digit = digit == '0' ? '1' : '0';
      EXPECT_EQ(Check(changed), RecordFault::BadChecksum) << "byte " << at;
    }
    // The same data as an S3 record: count, four address bytes, data, checksum.
    std::string s3 = "S3" + Pair(count + 5) + "00001234";
    unsigned sSum = count + 5 + 0x12 + 0x34;
    for (const std::uint8_t byte : data) {
      s3 += Pair(byte);
      sSum += byte;
    }
    if (count + 5 <= 255) {
      EXPECT_EQ(Check(s3 + Pair(~sSum)), RecordFault::None) << s3;
      EXPECT_EQ(Check(s3 + Pair(~sSum + 1)), RecordFault::BadChecksum) << s3;
    }
  }
}

// Every byte value in every place of the data, at lengths where the SIMD
// decoding changes its step (whole vectors, a tail of four bytes in half a
// vector, other tails of up to 8 bytes one by one, a longer tail as an
// overlapping vector): it reads as its digit or as 0 like
// the scalar decoding, and only the 22 digits leave the record free of a bad
// character.
TEST(RecordCheck, EveryCharacterDecodesAsItsDigitEverywhere) {
  const auto Digit = [](unsigned char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (const unsigned count : {1u, 4u, 8u, 9u, 15u, 16u, 17u, 20u, 24u, 25u, 31u, 32u, 33u, 36u, 255u}) {
    // The count, address 0, type 0, digits of every value as data, a checksum the test leaves unread.
    char countText[3];
    std::snprintf(countText, sizeof countText, "%02X", count);
    std::string line = ":" + std::string(countText) + "000000";
    for (unsigned i = 0; i < 2 * count; ++i) line += "0123456789ABCDEF"[(i * 7 + 3) % 16];
    line += "00";
    for (unsigned pos = 0; pos < 2 * count; ++pos) {
      if (pos >= 64 && pos + 64 < 2 * count) continue;  // the middle of a long record repeats its start
      for (unsigned c = 0; c < 256; ++c) {
        std::string changed = line;
        changed[9 + pos] = static_cast<char>(c);
        HexRecord record;
        DecodeNotes notes;
        ParseHexRecord(record, changed.data() + 1, changed.size() - 1, &notes);
        unsigned sum = count;
        bool digits = true;
        for (unsigned i = 0; i < count; ++i) {
          const int high = Digit(static_cast<unsigned char>(changed[9 + 2 * i]));
          const int low = Digit(static_cast<unsigned char>(changed[10 + 2 * i]));
          digits = digits && high >= 0 && low >= 0;
          const auto byte = static_cast<unsigned>((std::max(high, 0) << 4) | std::max(low, 0));
          sum += byte;
          ASSERT_EQ(record.data[i], byte) << "count " << count << ", character " << c << " at " << pos;
        }
        ASSERT_EQ(notes.allDigits, digits) << "count " << count << ", character " << c << " at " << pos;
        ASSERT_EQ(notes.sum, sum & 0xFFu) << "count " << count << ", character " << c << " at " << pos;
      }
    }
  }
}

}  // namespace
