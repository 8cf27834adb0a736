/*
 * Feeds record text to HexToInt, ParseHexRecord and ParseSRecord and compares the decoded fields
 * and return values with fixed expectations. The table rows for the two parsers hold whole lines,
 * and their loops strip the leading ':' or 'S', because the parsers are given only what follows
 * it. Text passes through Exact first, so each block ends where its text does. The last two tests
 * look at what stays in a record: one decodes short lines into a new and a prefilled record, the
 * other reuses a record for a shorter line.
 */
#include "hexfile/records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

// A copy of text in a block of exactly its size plus the terminator, so that
// a read past the terminator is an out-of-bounds read under AddressSanitizer.
std::unique_ptr<char[]> Exact(const std::string& text) {
  // The extra character holds the terminator, which c_str() supplies, so even an empty text gives
  // a readable block of one.
  auto copy = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(copy.get(), text.c_str(), text.size() + 1);
  return copy;
}

struct HexToIntRow {
  const char* text;
  int n;
  std::int32_t expected;
};

TEST(HexToInt, DigitTable) {
  // A character that is no digit counts as 0 but keeps its place: "1G" is 1 * 16 + 0 = 16, "G1" is
  // 0 * 16 + 1 = 1. With nine digits the first is shifted out of the 32 bits, and eight F digits
  // come back as -1. The "\x80" literal is split from "1" because the escape would otherwise take
  // in that digit too.
  const std::vector<HexToIntRow> rows = {
      {"1F", 2, 31},
      {"1G", 2, 16},
      {"G1", 2, 1},
      {"ab", 2, 171},
      {"FFFF", 4, 65535},
      {"123456789", 9, 0x23456789},
      {"anything", 0, 0},
      {"anything", -3, 0},
      {"FFFFFFFF", 8, -1},
      {"\x80"
       "1",
       2, 1},
      {" 9", 2, 9},
      {"7", 3, 0x700},  // the terminator and what lies past it read as 0
  };
  for (const auto& row : rows) {
    const auto text = Exact(row.text);
    EXPECT_EQ(HexToInt(text.get(), row.n), row.expected) << '"' << row.text << "\" n=" << row.n;
  }
}

// For these rows the result is the record's full length with its ':', 11 + 2 * count, although the
// parser never sees the mark: 19 for 4 data bytes, 521 for 255. Characters after the checksum do
// not add to it.
struct HexRecordRow {
  std::string line;
  int count, address, type;
  std::vector<std::uint8_t> data;
  int checksum, result;
};

TEST(ParseHexRecord, Table) {
  std::string full = ":FF000000";
  std::vector<std::uint8_t> fullData;
  for (int i = 0; i < 255; ++i) {
    full += "A5";
    fullData.push_back(0xA5);
  }
  full += "7B";
  const std::vector<HexRecordRow> rows = {
      {":0400100001020304E2", 4, 0x0010, 0, {1, 2, 3, 4}, 0xE2, 19},
      {":00000001FF", 0, 0, 1, {}, 0xFF, 11},
      {":020000040001F9", 2, 0, 4, {0, 1}, 0xF9, 15},
      {":020000021000EC", 2, 0, 2, {0x10, 0}, 0xEC, 15},
      {full, 255, 0, 0, fullData, 0x7B, 521},
      // Spaces or a CR after the record change nothing.
      {":0400100001020304E2  \r", 4, 0x0010, 0, {1, 2, 3, 4}, 0xE2, 19},
  };
  for (const auto& row : rows) {
    HexRecord record;
    const auto text = Exact(row.line.substr(1));
    EXPECT_EQ(ParseHexRecord(record, text.get(), std::strlen(text.get())), row.result) << row.line;
    EXPECT_EQ(record.count, row.count) << row.line;
    EXPECT_EQ(record.address, row.address) << row.line;
    EXPECT_EQ(record.type, row.type) << row.line;
    EXPECT_EQ(std::vector<std::uint8_t>(record.data, record.data + record.count), row.data) << row.line;
    EXPECT_EQ(record.checksum, row.checksum) << row.line;
  }
}

// Here count covers the carried bytes and the checksum, so the result is 4 + 2 * count: 18 for a
// count of 7. A count of 0 still gives 6, since a checksum is read after it. The type is the
// character's distance from '0', hence 17 for 'A'.
struct SRecordRow {
  std::string line;
  int type, count;
  std::vector<std::uint8_t> bytes;
  int checksum, result;
};

TEST(ParseSRecord, Table) {
  const std::vector<SRecordRow> rows = {
      {"S107100001020304DE", 1, 7, {0x10, 0, 1, 2, 3, 4}, 0xDE, 18},
      {"S9030000FC", 9, 3, {0, 0}, 0xFC, 10},
      {"S0030000FC", 0, 3, {0, 0}, 0xFC, 10},
      {"S101FE", 1, 1, {}, 0xFE, 6},
      {"S000FF", 0, 0, {}, 0xFF, 6},
      {"SA03", 17, 3, {0, 0}, 0, 10},  // the type is not tested to be a digit
      {"S9030000FC \r", 9, 3, {0, 0}, 0xFC, 10},
  };
  for (const auto& row : rows) {
    SRecord record;
    const auto text = Exact(row.line.substr(1));
    EXPECT_EQ(ParseSRecord(record, text.get(), std::strlen(text.get())), row.result) << row.line;
    EXPECT_EQ(record.type, row.type) << row.line;
    EXPECT_EQ(record.count, row.count) << row.line;
    // The checksum is one of the counted bytes. Without the test, a count of 0 would put the end
    // of the range before its start.
    const int carried = record.count > 1 ? record.count - 1 : 0;
    EXPECT_EQ(std::vector<std::uint8_t>(record.bytes, record.bytes + carried), row.bytes) << row.line;
    EXPECT_EQ(record.checksum, row.checksum) << row.line;
  }
}

// A line shorter than its record: nothing past the terminator is read (the
// exact-size copies make an over-read an AddressSanitizer error), the missing
// characters read as 0, and a second decoding into a used record agrees.
TEST(Decoders, ShortLinesDecodeAlikeWithoutReadingPastTheirEnd) {
  // "FF0010" announces 255 data bytes and holds none; "04001000010203" stops before its fourth
  // data byte and its checksum.
  for (const std::string line : {"FF0010", "10001000AB", "", "0", "04001000010203"}) {
    const auto text = Exact(line);
    HexRecord fresh;
    HexRecord used;
    // An element within the count that the decoder skipped would keep 0x5A and show up in the
    // memcmp below.
    std::memset(used.data, 0x5A, sizeof used.data);
    EXPECT_EQ(ParseHexRecord(fresh, text.get(), std::strlen(text.get())),
              ParseHexRecord(used, text.get(), std::strlen(text.get())));
    EXPECT_EQ(fresh.count, used.count);
    EXPECT_EQ(fresh.address, used.address);
    EXPECT_EQ(fresh.type, used.type);
    EXPECT_EQ(0, std::memcmp(fresh.data, used.data, fresh.count)) << line;
    EXPECT_EQ(fresh.checksum, used.checksum);
  }
  const auto hex = Exact("0400100001");
  HexRecord record;
  ParseHexRecord(record, hex.get(), std::strlen(hex.get()));
  EXPECT_EQ(record.data[0], 0x01);
  EXPECT_EQ(record.data[1], 0x00);
  EXPECT_EQ(record.checksum, 0x00);

  // "1FF" announces 254 carried bytes and holds none, while "107100001" stops in the middle of a
  // byte.
  for (const std::string line : {"1FF", "", "3", "107100001"}) {
    const auto text = Exact(line);
    SRecord fresh;
    SRecord used;
    std::memset(used.bytes, 0x5A, sizeof used.bytes);
    EXPECT_EQ(ParseSRecord(fresh, text.get(), std::strlen(text.get())),
              ParseSRecord(used, text.get(), std::strlen(text.get())));
    EXPECT_EQ(fresh.type, used.type);
    EXPECT_EQ(fresh.count, used.count);
    EXPECT_EQ(0, std::memcmp(fresh.bytes, used.bytes, fresh.count > 1 ? fresh.count - 1 : 0)) << line;
    EXPECT_EQ(fresh.checksum, used.checksum);
  }
}

TEST(Decoders, LeaveElementsBeyondTheRecordAlone) {
  // The record is deliberately not cleared between the two calls: the second line has a count of
  // 1, so only data[0] is replaced, and readers of data must go by count.
  HexRecord record;
  const auto longer = Exact("0400100001020304E2");
  const auto shorter = Exact("01002000AA35");
  ParseHexRecord(record, longer.get(), std::strlen(longer.get()));
  ParseHexRecord(record, shorter.get(), std::strlen(shorter.get()));
  EXPECT_EQ(record.data[0], 0xAA);
  EXPECT_EQ(record.data[1], 0x02);  // left by the earlier record
}

}  // namespace
