#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hexfile/records.h"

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

}  // namespace
