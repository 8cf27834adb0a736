#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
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

// One command line with the results of its two runs. The config goes to both simulators, while
// stream and text describe the plain run alone.
struct CliRow {
  const char* name;
  // "{missing}" is filled in too, with a path in the temporary directory that nothing creates, so
  // it serves as an absent file and as an absent port.
  std::vector<std::string> args;  // "{file}" and "{port}" are filled in
  devsim::Config config;
  int exitCode;
  Stream stream;                  // where the plain text goes
  std::string text;               // the whole plain output, one message and a line break
  // Searched for as raw text, so the spacing must be exactly what the program prints: "exitCode":
  // 3 with a space would not match.
  std::vector<std::string> json;  // fragments of the --json object
};

// GoogleTest finds this overload by argument-dependent lookup and shows the row's name in failure
// messages, not a dump of its bytes.
void PrintTo(const CliRow& row, std::ostream* os) {
  *os << row.name;
}

// The simulator answers the self start command with 0x01, which the tool takes as a refusal. The
// flash then ends in its first phase, with 0 bytes acknowledged and exit code 3.
devsim::Config Refusing() {
  devsim::Config c;
  c.faults[Point::SelfStartAck()] = Fault{Reply::Refuse, 0x01, 0, 0};
  return c;
}

// The rows use 5, which the tool can name and reports with exit code 0, and 7, which ends as a
// read error with exit code 3 although the JSON still tells the kind.
devsim::Config Kind(int kind) {
  devsim::Config c;
  c.kind = kind;
  c.version = "V3.07";
  return c;
}

class Cli : public testing::TestWithParam<CliRow> {};

// Both runs of a row must end with the same exit code. The plain run writes its whole text to one
// stream and nothing to the other; the --json run keeps standard error empty and puts its object
// on standard output even when the command fails.
TEST_P(Cli, ExitCodeTextAndJson) {
  const CliRow& row = GetParam();
  TempDir dir;
  const std::string file =
      dir.Write("fw.hex", HexDataRecord(0x0000, {0x01, 0x02, 0x03, 0x04}) + std::string(kHexEndRecord));
  // Each run gets an adapter of its own: one that is still ending the last
  // session could answer the next run's first request.
  const auto argsFor = [&](const devsim::PtyDevice& device) {
    // A placeholder counts only as a whole argument. "{port}" depends on the device passed in, so
    // the list is built anew for each run.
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
    return args;
  };

  devsim::PtyDevice plainDevice(row.config);
  const CliRun plain = RunCli(argsFor(plainDevice));
  EXPECT_EQ(plain.exitCode, row.exitCode);
  EXPECT_EQ(row.stream == Stream::Out ? plain.out : plain.err, row.text);
  EXPECT_EQ(row.stream == Stream::Out ? plain.err : plain.out, "");

  devsim::PtyDevice jsonDevice(row.config);
  std::vector<std::string> args = argsFor(jsonDevice);
  // Appending is enough here, as the rows end with the value of --port and not with an option that
  // still waits for one.
  args.emplace_back("--json");
  const CliRun json = RunCli(args);
  EXPECT_EQ(json.exitCode, row.exitCode);
  EXPECT_EQ(json.err, "");
  // Stops the test here because front() on an empty string is undefined.
  ASSERT_FALSE(json.out.empty());
  EXPECT_EQ(json.out.front(), '{');
  // The first line break must also be the last character: an object of 100 characters and its
  // break give 100 on both sides. A missing break gives npos and fails as well.
  EXPECT_EQ(json.out.find('\n'), json.out.size() - 1) << "one object on one line";
  EXPECT_TRUE(nlohmann::json::accept(json.out)) << json.out;
  for (const std::string& fragment : row.json) EXPECT_NE(json.out.find(fragment), std::string::npos) << json.out;
  // The object names the port it was given.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != "--port") continue;
    // dump() adds the quotes and any escapes a JSON string needs. The loop's bound, i + 1 <
    // args.size(), keeps args[i + 1] inside the list.
    const std::string port = R"("port":)" + nlohmann::json(args[i + 1]).dump();
    EXPECT_NE(json.out.find(port), std::string::npos) << json.out;
  }
}

// The plain text ends with a line break that the JSON message leaves out; the break in the middle
// appears there as an escaped \n.
const std::string kSuccess = "success\nPlease exit this program and remove a USB cable.\n";

// The rows cover exit codes 0 for success, 1 for a file that can't be loaded, 2 for a port that
// can't be opened and 3 for a failed exchange. The 17284 bytes acknowledged are 4 of command, 896
// of self program and 16384 of image.
INSTANTIATE_TEST_SUITE_P(
    ExitCodes, Cli,
    testing::Values(CliRow{"FlashSuccess",
                           {"flash", "{file}", "--port", "{port}"},
                           {},
                           0,
                           Stream::Out,
                           kSuccess,
                           {R"("outcome":"success")", R"("phase":null)", R"("bytesAcknowledged":17284)",
                            R"("exitCode":0)",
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
                           {R"("outcome":"transfer_failed")", R"("phase":"self_start")", R"("bytesAcknowledged":0)",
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

// An adapter that stops taking bytes: the self start command's write runs out
// of time, and the JSON says so.
TEST(CliStalledWrite, IsReportedAsATimeout) {
  TempDir dir;
  const std::string file = dir.Write("fw.hex", HexDataRecord(0x0000, {0xAA}) + std::string(kHexEndRecord));
  StalledPty pty;
  ASSERT_TRUE(pty.Ok());
  const CliRun run = RunCli({"flash", file, "--port", pty.SlavePath(), "--json"});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.err, "");
  for (const char* fragment : {R"("outcome":"transfer_failed")", R"("phase":"self_start")",
                               R"("cause":{"kind":"timeout"})", R"("message":"send self start cmd error.")"}) {
    EXPECT_NE(run.out.find(fragment), std::string::npos) << run.out;
  }
}

// --port names a port that another program holds, with no lock of any kind
// or only through its UUCP lock file: it can't be opened, and nothing is sent.
TEST(CliHeldPort, IsReportedAsNotOpenable) {
  TempDir dir;
  const std::string file = dir.Write("fw.hex", HexDataRecord(0x0000, {0xAA}) + std::string(kHexEndRecord));
  const std::string locks = (dir.Path() / "locks").string();
  std::filesystem::create_directory(locks);
  // Set before the CLI starts, since a child process takes over the environment as it is then. It
  // is unset at the end so that later tests in this process don't inherit it.
  setenv("MARDIKO_LOCK_DIR", locks.c_str(), 1);
  for (const bool byLockFile : {false, true}) {
    SCOPED_TRACE(byLockFile ? "lock file" : "open descriptor");
    // A new device for each pass keeps the second one from meeting anything the first left behind.
    devsim::PtyDevice device;
    const std::string port = device.SlavePath();
    // The child writes one byte once it is in place and the parent waits for it. Without this the
    // CLI could reach the port before the other program holds it.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t other = fork();
    if (other == 0) {
      // In the lock file pass the child opens nothing: it only lends its process ID as a living
      // owner, so the lock file alone has to stop the CLI.
      if (!byLockFile && open(port.c_str(), O_RDWR | O_NOCTTY) < 0) _exit(1);
      if (write(ready[1], "1", 1) != 1) _exit(1);
      // Keeps the process, and with it the open descriptor, until the parent kills it.
      pause();
      _exit(0);
    }
    // With the parent's write end closed, a child that exits early leaves the pipe at end of file:
    // read returns 0 and the assertion fails, where it would otherwise block.
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1) << "the other program could not open the port";
    close(ready[0]);
    std::string lockFile = locks + "/LCK.." + port.substr(5);  // /dev/pts/3: LCK..pts_3
    // The last slash is the one inside pts/3, not one of the folder's. Left in place, it would
    // name a file in a folder LCK..pts that doesn't exist.
    lockFile[lockFile.rfind('/')] = '_';
    // The process ID is right-aligned in ten characters, so 4321 gets six spaces in front. The
    // temporary stream closes at the end of the statement, which puts the text on file before the
    // CLI looks.
    if (byLockFile) std::ofstream(lockFile) << std::string(10 - std::to_string(other).size(), ' ') << other << "\n";

    const CliRun run = RunCli({"flash", file, "--port", port});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "Can not open Virtual UART COM driver\n");
    EXPECT_TRUE(device.WaitRecord(300).timedOut) << "the adapter saw nothing";
    // Waiting after the kill reaps the child, so its descriptor is closed before the next pass.
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    // In the open descriptor pass there is no such file; remove then returns false without
    // throwing.
    std::filesystem::remove(lockFile);
  }
  unsetenv("MARDIKO_LOCK_DIR");
}

// Usage errors exit 64 and say what was wrong; with --json the caller reads
// standard output as JSON, so the error comes as one object there.
TEST(CliUsage, BadUsageExits64AsTextOrJson) {
  struct Row {
    std::vector<std::string> args;
    std::string message;     // the start of the plain message
    nlohmann::json command;  // the command the JSON names
  };
  const std::string commands = "The commands are: image, ports, flash, version.";
  for (const Row& row : std::vector<Row>{
           {{"flash"}, "FILE is required", "flash"},
           {{"flash", "a.hex", "--speed", "9"}, "The following arguments were not expected", "flash"},
           {{"version", "extra"}, "The following argument was not expected: extra", "version"},
           {{"flash", "a.hex", "--port"}, "--port: 1 required", "flash"},
           {{"flash", "a.hex", "--watch", "--count", "0"}, "--count: Value 0 not in range 1 to 2147483647", "flash"},
           {{"bogus"}, "'bogus' is not a command. " + commands, nullptr},
           {{}, "A command is required. " + commands, nullptr},
           {{"image", "a.hex", "-o", "-"}, "--json: ", "image"},
           {{"flash", "a.hex", "--serial", ""}, "--serial: a USB serial number can't be empty", "flash"},
           {{"version", "--serial", ""}, "--serial: a USB serial number can't be empty", "version"},
           {{"flash", "a.hex", "--serial", "S1", "--port", "COM5"}, "--port excludes --serial", "flash"},
           {{"flash", "a.hex", "--operator", "Ann"}, "--operator: needs --all, --watch, --serial", "flash"},
           // A forgotten value: the next option is not taken for it.
           {{"flash", "a.hex", "--log", "--quiet", "--all"},
            "--log: LOG is missing: --quiet is an option, not a value (write --log=--quiet to mean it)",
            "flash"},
           {{"image", "a.hex", "-o", "--all"}, "-o: OUT is missing: --all is an option", "image"},
           {{"flash", "a.hex", "--serial", "--all"}, "--serial: SERIAL is missing: --all is an option", "flash"},
           // An unset variable switches nothing off.
           {{"image", "a.hex", "--require-signature", ""},
            "--require-signature: a public key file's name can't be empty",
            "image"},
           {{"flash", "a.hex", "--require-signature", " "},
            "--require-signature: a public key file's name can't be blank",
            "flash"},
           {{"flash", "a.hex", "--require-signature", "k.pub", "--signature", ""},
            "--signature: a signature file's name can't be empty",
            "flash"},
           {{"flash", "a.hex", "--all", "--log", ""}, "--log: a log file's name can't be empty", "flash"},
           {{"--bogus"}, "'--bogus' is not an option. A command is required. " + commands, nullptr},
       }) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    const bool jsonOnly = row.args == std::vector<std::string>{"image", "a.hex", "-o", "-"};  // -o - and --json clash
    if (!jsonOnly) {
      const CliRun plain = RunCli(row.args);
      EXPECT_EQ(plain.exitCode, 64);
      EXPECT_EQ(plain.out, "");
      EXPECT_EQ(plain.err.rfind(row.message, 0), 0u) << plain.err;
    }

    std::vector<std::string> args = row.args;
    args.insert(args.begin() + (args.empty() ? 0 : 1), "--json");  // not as the value of a last option
    const CliRun json = RunCli(args);
    EXPECT_EQ(json.exitCode, 64);
    EXPECT_EQ(json.err, "");
    ASSERT_TRUE(nlohmann::json::accept(json.out)) << json.out;
    const nlohmann::json object = nlohmann::json::parse(json.out);
    EXPECT_EQ(object["command"], row.command);
    EXPECT_EQ(object["outcome"], "usage_error");
    EXPECT_EQ(object["message"].get<std::string>().rfind(row.message, 0), 0u) << json.out;
    EXPECT_EQ(object["exitCode"], 64);
  }
}

// Every help text tells the exit codes its command can end with, the internal
// error included, from the one table the program has.
TEST(CliUsage, HelpDocumentsTheExitCodes) {
  struct Row {
    std::vector<std::string> args;
    std::vector<std::string> codes;
  };
  for (const Row& row : std::vector<Row>{
           {{"--help"}, {"0 success", "1 ", "2 ", "3 ", "4 ", "64 bad usage", "70 an unexpected internal error"}},
           {{"image", "--help"}, {"0 success", "1 ", "4 ", "64 bad usage", "70 "}},
           {{"ports", "--help"}, {"0 ", "2 the device database can't be read", "64 bad usage", "70 "}},
           {{"flash", "--help"}, {"0 success", "1 ", "2 ", "3 the transfer failed", "64 bad usage", "70 "}},
           {{"version", "--help"}, {"0 success", "2 ", "3 the query failed", "64 bad usage", "70 "}},
       }) {
    const CliRun run = RunCli(row.args);
    EXPECT_EQ(run.exitCode, 0);
    // One empty line at the end, whichever CLI11 lays the help out.
    EXPECT_TRUE(run.out.ends_with("\n\n") && !run.out.ends_with("\n\n\n")) << row.args.front();
    std::string codes = run.out.substr(run.out.find("Exit codes:"));
    codes = codes.substr(0, codes.find(".\n"));
    for (char& c : codes) c = c == '\n' ? ' ' : c;
    for (const std::string& code : row.codes) {
      EXPECT_NE(codes.find((code == row.codes.front() ? ": " : "; ") + code), std::string::npos)
          << row.args.front() << ": " << code << " in " << codes;
    }
  }
}

// The lines of a redrawn progress bar: the texts between carriage returns, with
// the clear-to-end sequence taken off.
std::vector<std::string> ProgressLines(const std::string& err) {
  // Empty pieces, such as the one before a leading carriage return, are dropped, so an index into
  // the result counts visible redraws. For example, "\rA\x1b[K\rB\n" gives A and B.
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line, '\r');) {
    for (const std::string erase : {"\x1b[K", "\n"}) {
      for (std::size_t at; (at = line.find(erase)) != std::string::npos;) line.erase(at, erase.size());
    }
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The progress bar is drawn on a terminal only, and never with --quiet.
TEST(CliProgress, DrawnOnlyOnATerminalWithoutQuiet) {
  TempDir dir;
  const std::string file = dir.Write("fw.hex", HexDataRecord(0x0000, {0xAA}) + std::string(kHexEndRecord));
  devsim::PtyDevice device;
  const std::vector<std::string> flash = {"flash", file, "--port", device.SlavePath()};

  // The second argument decides whether the run gets a terminal. The bar goes to standard error,
  // so standard output holds just the closing message even here.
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

// A line as wide as the terminal makes the cursor wrap, and each redraw then
// leaves a broken line behind: every line fits in the width less one column.
TEST(CliProgress, FitsTheTerminalsWidth) {
  TempDir dir;
  const std::string file = dir.Write("fw.hex", HexDataRecord(0x0000, {0xAA}) + std::string(kHexEndRecord));
  devsim::PtyDevice device;
  struct Row {
    unsigned short columns;
    // Empty where the width has room for the whole line with bar and byte count.
    std::string last;  // the last line drawn
  };
  // As the width shrinks, the bar and byte count go first, then the phase name. At 3 columns two
  // characters fit, so 100% is cut to 10.
  for (const Row& row : {Row{200, ""}, Row{60, ""}, Row{40, "image data   100%"}, Row{12, "100%"}, Row{3, "10"}}) {
    SCOPED_TRACE(row.columns);
    TerminalRun terminal;
    terminal.columns = row.columns;
    const CliRun run = RunCliOnTerminal({"flash", file, "--port", device.SlavePath()}, terminal);
    EXPECT_EQ(run.exitCode, 0);
    const std::vector<std::string> lines = ProgressLines(run.err);
    ASSERT_FALSE(lines.empty());
    // Strictly less, to leave the last column free. size() counts bytes, which are columns only
    // while the line is plain ASCII.
    for (const std::string& line : lines) EXPECT_LT(line.size(), row.columns) << line;
    if (row.last.empty()) {
      EXPECT_NE(lines.back().find("] 17284/17284 bytes 100%"), std::string::npos) << lines.back();
      EXPECT_EQ(lines.back().find("image data   ["), 0u) << lines.back();
    } else {
      EXPECT_EQ(lines.back(), row.last);
    }
  }
}

// A resize is picked up at the next redraw, even one that has no new percentage
// to show: the adapter holds its answer to image chunk 128 while the terminal
// narrows, and the line after it is redrawn short at an unchanged 52 %. The bar
// draws the latest progress, 9092 bytes, while the answer is held.
TEST(CliProgress, RedrawnForANewWidth) {
  TempDir dir;
  const std::string file = dir.Write("fw.hex", HexDataRecord(0x0000, {0xAA}) + std::string(kHexEndRecord));
  devsim::Config slow;
  // Chunks count from 0, so 128 of them are acknowledged before the held answer: 900 + 128 * 64 =
  // 9092 of 17284 bytes, 52.6 %, shown as 52 %.
  slow.faults[devsim::Point::ImageAck(128)] = devsim::Fault{devsim::Reply::Slow, 0x01, 1500, 0};
  devsim::PtyDevice device(slow);

  // Serves as a flag as well: 0 means that the terminal hasn't been resized yet.
  std::size_t linesBeforeResize = 0;
  TerminalRun terminal;
  terminal.columns = 100;
  terminal.onOutput = [&linesBeforeResize](pid_t pid, int master, const std::string& err) {
    // Acts once, at the first output that shows the held position. That output holds at least one
    // line, so the count can't stay 0 and later calls return here.
    if (linesBeforeResize != 0 || err.find("9092/17284") == std::string::npos) return;
    // A line that has only partly arrived is counted too, so the count is also the index of the
    // first line drawn after the resize.
    linesBeforeResize = ProgressLines(err).size();
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 30;
    // The size changes before the signal goes out, so the program finds the new width when it
    // asks. The direct signal reaches it even if this isn't its controlling terminal.
    ioctl(master, TIOCSWINSZ, &size);
    kill(pid, SIGWINCH);
  };
  const CliRun run = RunCliOnTerminal({"flash", file, "--port", device.SlavePath()}, terminal);
  EXPECT_EQ(run.exitCode, 0);
  const std::vector<std::string> lines = ProgressLines(run.err);
  // This and the next assertion guard the indexes below: 0 - 1 would wrap around, and without a
  // further redraw the second index would lie past the end.
  ASSERT_GT(linesBeforeResize, 0u) << run.err;
  ASSERT_GT(lines.size(), linesBeforeResize);
  EXPECT_NE(lines[linesBeforeResize - 1].find("9092/17284 bytes  52%"), std::string::npos);
  // The percentage is padded to three digits, hence the extra space before 52%; the line is as
  // long as the one for 100%.
  EXPECT_EQ(lines[linesBeforeResize], "image data    52%");
  for (std::size_t i = linesBeforeResize; i < lines.size(); ++i) EXPECT_LT(lines[i].size(), 30u) << lines[i];
  EXPECT_EQ(lines.back(), "image data   100%");
}

}  // namespace
