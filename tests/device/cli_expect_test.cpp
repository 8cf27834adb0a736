// version --expect and flash --record-version against the simulated adapter on a pseudo-terminal.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "devsim/pty_device.h"
#include "test_support.h"

namespace {

using nlohmann::json;

struct KindRow {
  int kind;
  int subKind;
  const char* label;  // the line's words before the version text, as the kind table names them
};

// Every kind the version query knows, the sub-kinds of kind 4 among them: the text alone and the
// whole line both match; another text is a mismatch (exit 5) whose answer is still told.
TEST(CliExpect, MatchesTheTextOrTheLineOfEveryKind) {
  const std::vector<KindRow> rows = {
      {0, -1, "Halvin StarterKit F/W "}, {1, -1, "Wendrel F/W "},    {2, -1, "Dorvel OCD F/W "},
      {3, -1, "Corrin OCD F/W "},        {4, 0, "Halvin OCD F/W "},  {4, 1, "Lunde OCD F/W "},
      {4, 2, "Lunde/Pico OCD F/W "},     {4, 255, "Lunde OCD F/W "}, {5, -1, "Quorra OCD F/W "},
      {10, -1, "Misel OCD F/W "},        {11, -1, "Tavo OCD F/W "},
  };
  for (const KindRow& row : rows) {
    SCOPED_TRACE("kind " + std::to_string(row.kind) + " sub-kind " + std::to_string(row.subKind));
    devsim::Config config;
    config.kind = row.kind;
    config.subKind = row.subKind;
    config.version = "V3.07";
    const std::string line = std::string(row.label) + "V3.07";
    for (const std::string& expected : {std::string("V3.07"), line}) {
      devsim::PtyDevice device(config);
      const CliRun run = RunCli({"version", "--port", device.SlavePath(), "--expect", expected});
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(run.out, line + "\n");
      EXPECT_EQ(run.err, "");
    }
    devsim::PtyDevice device(config);
    const CliRun plain = RunCli({"version", "--port", device.SlavePath(), "--expect", "V3.0"});
    EXPECT_EQ(plain.exitCode, 5);
    EXPECT_EQ(plain.out, line + "\n") << "the answer is told as always";
    EXPECT_EQ(plain.err, "the adapter runs another firmware version (expected V3.0)\n");
    devsim::PtyDevice jsonDevice(config);
    const CliRun run = RunCli({"version", "--port", jsonDevice.SlavePath(), "--expect", line + " ", "--json"});
    EXPECT_EQ(run.exitCode, 5);
    const json object = json::parse(run.out);
    EXPECT_EQ(object["outcome"], "version_mismatch");
    EXPECT_EQ(object["exitCode"], 5);
    EXPECT_EQ(object["expected"], line + " ");
    EXPECT_EQ(object["matched"], false);
    EXPECT_EQ(object["versionText"], "V3.07");
    EXPECT_EQ(object["line"], line);
    EXPECT_EQ(object["message"], line);
  }
}

// No answer keeps the query's own failure and exit code; matched can't be told.
TEST(CliExpect, NoAnswerKeepsTheQuerysFailure) {
  devsim::Config unknownKind;
  unknownKind.kind = 7;
  devsim::PtyDevice device(unknownKind);
  const CliRun run = RunCli({"version", "--port", device.SlavePath(), "--expect", "V1.00", "--json"});
  EXPECT_EQ(run.exitCode, 3);
  const json object = json::parse(run.out);
  EXPECT_EQ(object["outcome"], "read_error");
  EXPECT_EQ(object["message"], "Read error");
  EXPECT_EQ(object["matched"], nullptr);
  EXPECT_EQ(object["expected"], "V1.00");
  EXPECT_EQ(object["cause"], nullptr) << "the replies came whole";

  // A silent adapter: the same failure, and the cause says that nothing came.
  devsim::Config silent;
  silent.faults[devsim::Point::KindReply()].reply = devsim::Reply::Silence;
  devsim::PtyDevice quiet(silent);
  const CliRun timedOut = RunCli({"version", "--port", quiet.SlavePath(), "--expect", "V1.00", "--json"});
  EXPECT_EQ(timedOut.exitCode, 3);
  const json silence = json::parse(timedOut.out);
  EXPECT_EQ(silence["outcome"], "read_error");
  EXPECT_EQ(silence["cause"], json({{"kind", "timeout"}}));
}

// A plain flash sends the download alone, as it always did; --record-version asks the version
// first, in a session of its own before the download, and flashes an adapter that doesn't answer.
TEST(CliRecordVersion, AsksTheVersionFirstOnlyWhenAskedTo) {
  const TempDir dir;
  const std::string file =
      dir.Write("fw.hex", HexDataRecord(0x0000, {0x01, 0x02, 0x03, 0x04}) + std::string(kHexEndRecord));
  {
    devsim::PtyDevice device;
    const CliRun run = RunCli({"flash", file, "--port", device.SlavePath(), "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_FALSE(json::parse(run.out).contains("versionBefore"));
    const devsim::Record download = device.WaitRecord();
    EXPECT_EQ(download.kind, devsim::SessionKind::Download);
    EXPECT_TRUE(download.Clean()) << devsim::Summary(download);
    EXPECT_TRUE(device.WaitRecord(300).timedOut) << "a plain flash sent something else too";
  }
  struct Row {
    int kind;
    json before;
  };
  for (const Row& row : {Row{11, "V1.00"}, Row{7, nullptr}}) {
    SCOPED_TRACE("kind " + std::to_string(row.kind));
    devsim::Config config;
    config.kind = row.kind;
    config.stopGraceMs = 300;
    devsim::PtyDevice device(config);
    const CliRun run = RunCli({"flash", file, "--port", device.SlavePath(), "--record-version", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    const json object = json::parse(run.out);
    EXPECT_EQ(object["outcome"], "success");
    EXPECT_EQ(object["versionBefore"], row.before);
    const devsim::Record query = device.WaitRecord();
    EXPECT_EQ(query.kind, devsim::SessionKind::VersionQuery) << devsim::Summary(query);
    EXPECT_TRUE(query.violations.empty()) << devsim::Summary(query);
    const devsim::Record download = device.WaitRecord();
    EXPECT_EQ(download.kind, devsim::SessionKind::Download);
    EXPECT_TRUE(download.Clean()) << devsim::Summary(download);
  }
}

}  // namespace
