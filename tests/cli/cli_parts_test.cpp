#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exit_codes.h"
#include "fleet_summary.h"
#include "fleet_table.h"
#include "json_capture.h"
#include "outcomes.h"
#include "printable_text.h"

namespace mardiko {
namespace {

TableRow Row(const std::string& port, const std::string& serial, const std::string& result) {
  TableRow row;
  row.port = port;
  row.serial = serial;
  row.phase = "image data";
  row.bytes = 17284;
  row.seconds = 0.9;
  row.result = result;
  row.flashed = result == "success, unplug it";
  return row;
}

// PORT and RESULT stay while the other columns shrink or go, at every width a terminal
// may have: whole where they fit, and RESULT's start at least; no line reaches the last column.
TEST(FleetTable, PortAndResultStayVisibleAtEveryWidth) {
  const std::vector<TableRow> rows = {
      Row("/dev/ttyACM0", "A1B2C3D4E5F6G7H8I9J0K", "success, unplug it"),
      Row("/dev/ttyACM1", "A1B2C3D4E5F6G7H8I9J0L", "download self program error."),
  };
  for (const int columns : {200, 80, 60, 43, 40, 30}) {
    SCOPED_TRACE(columns);
    const std::vector<std::string> lines = TableLines(rows, columns, 0, true);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("PORT", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("RESULT"), std::string::npos) << lines[0];
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(lines[i + 1].rfind(rows[i].port, 0), 0u) << lines[i + 1];
      const bool fits = rows[i].port.size() + 2 + rows[i].result.size() < static_cast<std::size_t>(columns);
      EXPECT_NE(lines[i + 1].find(fits ? rows[i].result : rows[i].result.substr(0, 12)), std::string::npos)
          << lines[i + 1];
    }
    for (const std::string& line : lines) EXPECT_LT(line.size(), static_cast<std::size_t>(columns)) << line;
  }
  // Wide enough, every column is there, the serial numbers whole.
  const std::vector<std::string> wide = TableLines(rows, 200, 0, true);
  EXPECT_NE(wide[0].find("USB SERIAL            PHASE"), std::string::npos) << wide[0];
  EXPECT_NE(wide[1].find("A1B2C3D4E5F6G7H8I9J0K image data   17284/17284     0.9s"), std::string::npos) << wide[1];
  // At 80 columns the 21-character serial numbers are cut before any result is.
  EXPECT_NE(TableLines(rows, 80, 0, true)[1].find(" ~G7H8I9J0K image data   17284/17284  success, unplug it"),
            std::string::npos);
  // Too narrow even for both: the port gives way, keeping its end, and the result's start stays.
  const std::vector<std::string> tiny = TableLines(rows, 20, 0, true);
  EXPECT_EQ(tiny[1], "~ACM0  success, unp") << tiny[1];
}

TEST(FleetTable, RowsInNaturalOrderAndATallTableLeavesFlashedRowsOut) {
  std::vector<TableRow> rows;
  for (const char* port : {"/dev/ttyACM10", "/dev/ttyACM2", "/dev/ttyACM1"})
    rows.push_back(Row(port, "", "success, unplug it"));
  rows.push_back(Row("/dev/ttyACM3", "", "send self start cmd error."));
  const std::vector<std::string> all = TableLines(rows, 0, 0, true);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[1].rfind("/dev/ttyACM1 ", 0), 0u);
  EXPECT_EQ(all[2].rfind("/dev/ttyACM2 ", 0), 0u);
  EXPECT_EQ(all[3].rfind("/dev/ttyACM3 ", 0), 0u);
  EXPECT_EQ(all[4].rfind("/dev/ttyACM10", 0), 0u);

  // Five screen rows leave room for two: the failed row stays, then the newest flashed one.
  const std::vector<std::string> tall = TableLines(rows, 0, 5, false);
  ASSERT_EQ(tall.size(), 4u);
  EXPECT_EQ(tall[1].rfind("/dev/ttyACM1 ", 0), 0u) << tall[1];
  EXPECT_EQ(tall[2].rfind("/dev/ttyACM3 ", 0), 0u) << tall[2];
  EXPECT_EQ(tall[3], "... and 2 more");
}

TEST(FleetTable, NaturalOrder) {
  struct Case {
    const char* a;
    const char* b;
  };
  // a comes before b.
  for (const Case& c : {Case{"ttyACM2", "ttyACM10"}, Case{"ttyACM9", "ttyACM010"}, Case{"COM3", "COM12"},
                        Case{"ttyACM1", "ttyUSB0"}, Case{"tty", "tty0"}, Case{"a2b3", "a2b10"}}) {
    EXPECT_TRUE(NaturalLess(c.a, c.b)) << c.a << " < " << c.b;
    EXPECT_FALSE(NaturalLess(c.b, c.a)) << c.b << " < " << c.a;
  }
  EXPECT_FALSE(NaturalLess("ttyACM1", "ttyACM1"));
}

TEST(PrintableText, EscapesWhatCouldSteerATerminal) {
  struct Case {
    std::string text;
    std::string shown;
  };
  for (const Case& c : {
           Case{"A1B2C3", "A1B2C3"},
           Case{"\x1b[31mRED", "\\x1b[31mRED"},
           Case{"a\rb\nc\td\x7f", "a\\x0db\\x0ac\\x09d\\x7f"},
           Case{"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // UTF-8 stays
           Case{"\xc2\x9b"
                "2J",
                "\\xc2\\x9b2J"},  // a C1 control, the CSI
           Case{"\x9b"
                "2J",
                "\\x9b2J"},  // and as a lone byte
           Case{"\\\\.\\COM12", "\\\\.\\COM12"},
       }) {
    EXPECT_EQ(PrintableText(c.text), c.shown);
  }
}

// An interrupted transfer is neither a success nor a failure of the adapter; the exit code and
// outcome come from the most serious attempt.
TEST(FleetSummary, CountsEachKindApartAndTakesTheWorstOutcome) {
  FleetSummary summary;
  summary.Add(FleetSummary::Kind::Succeeded, kExitOk, "success");
  summary.Add(FleetSummary::Kind::Busy, kExitOk, "busy");
  summary.Add(FleetSummary::Kind::Failed, kExitNoAdapter, "open_failed");
  summary.Add(FleetSummary::Kind::Interrupted, kExitDeviceFailed, "interrupted");
  summary.Add(FleetSummary::Kind::Failed, kExitDeviceFailed, "transfer_failed");
  const Json json = summary.ToJson("flash", 3, true);
  EXPECT_EQ(json["distinctAdapters"], 3);
  EXPECT_EQ(json["attempts"], 5);
  EXPECT_EQ(json["failed"], 2);
  EXPECT_EQ(json["interrupted"], 1);
  EXPECT_EQ(json["outcome"], "interrupted");
  EXPECT_EQ(json["exitCode"], 3);
  EXPECT_EQ(summary.FlashLine(), "1 flashed, 2 failed, 1 busy, 1 interrupted");

  FleetSummary allBusy;
  allBusy.Add(FleetSummary::Kind::Busy, kExitOk, "busy");
  EXPECT_EQ(allBusy.ExitCode(), kExitNoAdapter) << "no adapter could be taken";
  EXPECT_EQ(allBusy.FlashLine(), "0 flashed, 0 failed, 1 busy");

  FleetSummary logLost;
  logLost.Add(FleetSummary::Kind::Succeeded, kExitOk, "success");
  logLost.LogFailed();
  EXPECT_EQ(logLost.ExitCode(), kExitWriteFailed);
  EXPECT_STREQ(logLost.Outcome(), "write_failed");
}

// An internal error under --json is an object like every other failure's, and the
// schema's, with or without a command word and the exception's text.
TEST(InternalError, IsAJsonObjectWithItsOutcome) {
  const std::string withText = InternalErrorJson("flash", "Resource temporarily unavailable").dump();
  EXPECT_EQ(withText, R"({"command":"flash","outcome":"internal_error",)"
                      R"("message":"mardiko-cli: internal error: Resource temporarily unavailable","exitCode":70})");
  const std::string bare = InternalErrorJson(nullptr, nullptr).dump();
  EXPECT_EQ(bare,
            R"({"command":null,"outcome":"internal_error","message":"mardiko-cli: internal error","exitCode":70})");
  CaptureCliJson({"--json"}, withText + "\n" + bare + "\n");
}

}  // namespace
}  // namespace mardiko
