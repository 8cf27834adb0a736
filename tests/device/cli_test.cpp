#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "devsim/pty_device.h"
#include "test_support.h"

namespace {

using devsim::Fault;
using devsim::Point;
using devsim::Reply;

enum class Port { Simulator, Missing };
enum class Stream { Out, Err };

struct CliRow {
  const char* name;
  std::vector<std::string> args;  // "{file}" and "{port}" are filled in
  devsim::Config config;
  int exitCode;
  Stream stream;                  // where the plain text goes
  std::string text;               // the whole plain output, one message and a line break
  std::vector<std::string> json;  // fragments of the --json object
};

void PrintTo(const CliRow& row, std::ostream* os) {
  *os << row.name;
}

devsim::Config Refusing() {
  devsim::Config c;
  c.faults[Point::SelfStartAck()] = Fault{Reply::Refuse, 0x01, 0, 0};
  return c;
}

devsim::Config Kind(int kind) {
  devsim::Config c;
  c.kind = kind;
  c.version = "V3.07";
  return c;
}

class Cli : public testing::TestWithParam<CliRow> {};

TEST_P(Cli, ExitCodeTextAndJson) {
  const CliRow& row = GetParam();
  TempDir dir;
  const std::string file =
      dir.Write("fw.hex", HexDataRecord(0x0000, {0x01, 0x02, 0x03, 0x04}) + std::string(kHexEndRecord));
  devsim::PtyDevice device(row.config);
  std::vector<std::string> args;
  for (const std::string& arg : row.args) {
    if (arg == "{file}") {
      args.push_back(file);
    } else if (arg == "{port}") {
      args.push_back(device.SlavePath());
    } else if (arg == "{missing}") {
      args.push_back((dir.Path() / "missing").string());
    } else {
      args.push_back(arg);
    }
  }

  const CliRun plain = RunCli(args);
  EXPECT_EQ(plain.exitCode, row.exitCode);
  EXPECT_EQ(row.stream == Stream::Out ? plain.out : plain.err, row.text);
  EXPECT_EQ(row.stream == Stream::Out ? plain.err : plain.out, "");

  args.emplace_back("--json");
  const CliRun json = RunCli(args);
  EXPECT_EQ(json.exitCode, row.exitCode);
  EXPECT_EQ(json.err, "");
  ASSERT_FALSE(json.out.empty());
  EXPECT_EQ(json.out.front(), '{');
  EXPECT_EQ(json.out.find('\n'), json.out.size() - 1) << "one object on one line";
  for (const std::string& fragment : row.json) EXPECT_NE(json.out.find(fragment), std::string::npos) << json.out;
}

const std::string kSuccess = "success\nPlease exit this program and remove a USB cable.\n";

INSTANTIATE_TEST_SUITE_P(
    ExitCodes, Cli,
    testing::Values(CliRow{"FlashSuccess",
                           {"flash", "{file}", "--port", "{port}"},
                           {},
                           0,
                           Stream::Out,
                           kSuccess,
                           {R"("outcome":"success")", R"("phase":null)", R"("bytesSent":17284)", R"("exitCode":0)",
                            R"("message":"success\nPlease exit this program and remove a USB cable.")"}},
                    CliRow{"FlashLoadFailed",
                           {"flash", "{missing}", "--port", "{port}"},
                           {},
                           1,
                           Stream::Err,
                           "file open error.\n",
                           {R"("outcome":"load_failed")", R"("exitCode":1)", R"("message":"file open error.")"}},
                    CliRow{"FlashOpenFailed",
                           {"flash", "{file}", "--port", "{missing}"},
                           {},
                           2,
                           Stream::Err,
                           "Can not open Virtual UART COM driver\n",
                           {R"("outcome":"open_failed")", R"("exitCode":2)"}},
                    CliRow{"FlashTransferFailed",
                           {"flash", "{file}", "--port", "{port}"},
                           Refusing(),
                           3,
                           Stream::Err,
                           "send self start cmd error.\n",
                           {R"("outcome":"transfer_failed")", R"("phase":"self_start")", R"("bytesSent":0)",
                            R"("exitCode":3)", R"("message":"send self start cmd error.")"}},
                    CliRow{"VersionSuccess",
                           {"version", "--port", "{port}"},
                           Kind(5),
                           0,
                           Stream::Out,
                           "Quorra OCD F/W V3.07\n",
                           {R"("outcome":"success")", R"("kind":5)", R"("versionText":"V3.07")",
                            R"("line":"Quorra OCD F/W V3.07")", R"("exitCode":0)"}},
                    CliRow{"VersionOpenFailed",
                           {"version", "--port", "{missing}"},
                           {},
                           2,
                           Stream::Err,
                           "Can not open Virtual UART COM driver\n",
                           {R"("outcome":"open_failed")", R"("kind":null)", R"("exitCode":2)"}},
                    CliRow{"VersionQueryFailed",
                           {"version", "--port", "{port}"},
                           Kind(7),
                           3,
                           Stream::Err,
                           "Read error\n",
                           {R"("outcome":"read_error")", R"("kind":7)", R"("versionText":null)", R"("exitCode":3)"}}),
    [](const testing::TestParamInfo<CliRow>& param) { return std::string(param.param.name); });

TEST(CliUsage, BadUsageExits64) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"flash"}, {"flash", "a.hex", "--speed", "9"}, {"version", "extra"}, {"flash", "a.hex", "--port"}}) {
    EXPECT_EQ(RunCli(args).exitCode, 64) << args.front() << " " << args.size();
  }
}

TEST(CliUsage, HelpDocumentsTheExitCodes) {
  for (const char* command : {"flash", "version"}) {
    const CliRun run = RunCli({command, "--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("Exit codes: 0 success;"), std::string::npos) << command;
    EXPECT_NE(run.out.find("64 bad usage"), std::string::npos) << command;
  }
}

// The progress bar is drawn on a terminal only, and never with --quiet.
TEST(CliProgress, DrawnOnlyOnATerminalWithoutQuiet) {
  TempDir dir;
  const std::string file = dir.Write("fw.hex", HexDataRecord(0x0000, {0xAA}) + std::string(kHexEndRecord));
  devsim::PtyDevice device;
  const std::vector<std::string> flash = {"flash", file, "--port", device.SlavePath()};

  const CliRun terminal = RunCli(flash, true);
  EXPECT_EQ(terminal.exitCode, 0);
  EXPECT_NE(terminal.err.find("image data"), std::string::npos) << terminal.err;
  EXPECT_NE(terminal.err.find("17284/17284 bytes 100%"), std::string::npos) << terminal.err;
  EXPECT_EQ(terminal.out, kSuccess);

  std::vector<std::string> quiet = flash;
  quiet.emplace_back("--quiet");
  const CliRun quietRun = RunCli(quiet, true);
  EXPECT_EQ(quietRun.exitCode, 0);
  EXPECT_EQ(quietRun.err, "");

  const CliRun piped = RunCli(flash, false);
  EXPECT_EQ(piped.exitCode, 0);
  EXPECT_EQ(piped.err, "");
}

}  // namespace
