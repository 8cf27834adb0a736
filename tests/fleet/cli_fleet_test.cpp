// mardiko-cli with several --port at once, each port a simulated adapter on a pseudo-terminal of its
// own: one result per adapter, the exit code and the JSON, the log, a bad file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cli_process.h"
#include "device/device_port.h"
#include "devsim/pty_device.h"
#include "fleet_image.h"
#include "hexfile/crc32.h"
#include "json_capture.h"
#include "mardiko_version.h"
#include "platform/traceability.h"
#include "support/files.h"
#include "support/recording_box.h"
#include "support/temp_dir.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

using devsim::Fault;
using devsim::Point;
using devsim::Reply;
using nlohmann::json;

struct Adapters {
  std::vector<std::unique_ptr<devsim::PtyDevice>> devices;
  std::vector<std::string> args;  // --port PATH for each
};

Adapters MakeAdapters(const std::vector<devsim::Config>& configs) {
  Adapters a;
  for (const devsim::Config& config : configs) {
    a.devices.push_back(std::make_unique<devsim::PtyDevice>(config));
    a.args.push_back("--port");
    a.args.push_back(a.devices.back()->SlavePath());
  }
  return a;
}

std::vector<std::string> Args(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

std::vector<json> JsonLines(const std::string& out) {
  std::vector<json> objects;
  for (const std::string& line : Lines(out)) objects.push_back(json::parse(line));  // throws on a bad line
  return objects;
}

const json* ForPort(const std::vector<json>& objects, const std::string& port) {
  for (const json& o : objects) {
    if (o.contains("port") && o["port"] == port) return &o;
  }
  return nullptr;
}

// One adapter refusing, silent or hanging up fails alone: the others get the whole 16 KB, and the
// exit code and the JSON name the one that failed and where.
TEST(FleetCli, OneFaultyAdapterFailsAloneAndTheJsonSaysWhich) {
  struct Row {
    const char* name;
    Point point;
    Reply reply;
    const char* phase;
    const char* message;
  };
  const std::vector<Row> rows = {
      {"refusing", Point::SelfStartAck(), Reply::Refuse, "self_start", "send self start cmd error."},
      {"silent", Point::ImageAck(3), Reply::Silence, "image_data", "download hex data error."},
      {"hanging up", Point::SelfProgramAck(7), Reply::HangUp, "self_program", "download self program error."},
  };
  const TempDir dir;
  const FleetFirmware fw = MakeFleetFirmware();
  const std::string file = dir.Write("fw.hex", fw.text);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<devsim::Config> configs(4);
    configs[1].faults[row.point] = Fault{row.reply, 0x01, 0, 0};
    configs[1].stopGraceMs = 300;
    Adapters adapters = MakeAdapters(configs);
    const std::string faulty = adapters.devices[1]->SlavePath();

    const CliResult run = RunCliToEnd(Args({"flash", file, "--json"}, adapters.args));
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<json> objects = JsonLines(run.out);
    ASSERT_EQ(objects.size(), 5u) << run.out;
    const json& summary = objects.back();
    EXPECT_EQ(summary["summary"], true);
    EXPECT_EQ(summary["succeeded"], 3);
    EXPECT_EQ(summary["failed"], 1);
    EXPECT_EQ(summary["exitCode"], 3);

    for (std::size_t i = 0; i < configs.size(); ++i) {
      const std::string port = i == 1 ? faulty : adapters.devices[i]->SlavePath();
      const json* o = ForPort(objects, port);
      ASSERT_NE(o, nullptr) << port;
      const devsim::Record record = adapters.devices[i]->WaitRecord();
      if (i == 1) {
        EXPECT_EQ((*o)["outcome"], "transfer_failed");
        EXPECT_EQ((*o)["phase"], row.phase);
        EXPECT_EQ((*o)["message"], row.message);
        EXPECT_EQ((*o)["exitCode"], 3);
        EXPECT_TRUE(record.violations.empty()) << devsim::Summary(record);
      } else {
        EXPECT_EQ((*o)["outcome"], "success");
        EXPECT_EQ((*o)["phase"], nullptr);
        EXPECT_EQ((*o)["bytesAcknowledged"], 17284);
        EXPECT_TRUE(record.Clean()) << devsim::Summary(record);
        EXPECT_EQ(record.image, fw.first16k);
      }
    }
  }
}

// The file is loaded and checked once, before any adapter: a corrupt one touches none, and no log
// is started.
TEST(FleetCli, CorruptFileTouchesNoAdapter) {
  const TempDir dir;
  const std::string file = dir.Write("bad.hex", ":0400000001020304F1\n:00000001FF\n");
  Adapters adapters = MakeAdapters(std::vector<devsim::Config>(2));
  const std::string log = dir.File("flash.log");

  const CliResult plain = RunCliToEnd(Args({"flash", file, "--log", log}, adapters.args));
  EXPECT_EQ(plain.exitCode, 1);
  EXPECT_EQ(plain.out, "");
  EXPECT_EQ(plain.err, "checksum error in line 1.\n");
  const CliResult asJson = RunCliToEnd(Args({"flash", file, "--json"}, adapters.args));
  EXPECT_EQ(asJson.exitCode, 1);
  const std::vector<json> objects = JsonLines(asJson.out);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]["message"], "checksum error in line 1.");
  EXPECT_EQ(objects[0]["exitCode"], 1);
  EXPECT_EQ(objects[0]["outcome"], "load_failed");
  EXPECT_EQ(objects[0]["attempts"], 0) << "the counters of a run that took no adapter";
  EXPECT_EQ(objects[0]["succeeded"], 0);

  for (const auto& device : adapters.devices) {
    const devsim::Record record = device->WaitRecord(500);
    EXPECT_TRUE(record.timedOut) << devsim::Summary(record);
  }
  EXPECT_FALSE(std::filesystem::exists(log));
}

// The log is only appended to, one record per adapter result with the CRC-32 of the 16 KB sent;
// the plain lines name their port. A log that can't be written is reported, and the exit code says so.
TEST(FleetCli, LogAppendsOneRecordPerResultAndReportsWriteFailures) {
  const TempDir dir;
  const FleetFirmware fw = MakeFleetFirmware();
  const std::string file = dir.Write("fw.hex", fw.text);
  const std::string log = dir.Write("flash.log", "{\"earlier\":true}\n");
  std::vector<devsim::Config> configs(3);
  configs[2].faults[Point::FinalAck()] = Fault{Reply::Refuse, 0x01, 0, 0};
  configs[2].stopGraceMs = 300;
  Adapters adapters = MakeAdapters(configs);

  // Free text as given, quotes, backslash and all.
  const std::string who = "J\u00f6rg \"night\" \\ shift";
  const std::string station = "line 2/station 7";
  for (int round = 0; round < 2; ++round) {
    const CliResult run =
        RunCliToEnd(Args({"flash", file, "--log", log, "--operator", who, "--station", station}, adapters.args));
    EXPECT_EQ(run.exitCode, 3) << run.err;
    for (const std::string& line : Lines(run.out)) {
      if (line.find(" flashed, ") != std::string::npos) continue;  // the summary
      EXPECT_EQ(line.rfind("/dev/", 0), 0u) << line;
    }
    EXPECT_EQ(run.err, adapters.devices[2]->SlavePath() + ": failed in image data: download hex data error.\n")
        << "a failure goes to stderr, the results to stdout";
    for (const auto& device : adapters.devices) device->WaitRecord();
  }

  const std::vector<std::string> records = Lines(ReadWholeFile(log));
  ASSERT_EQ(records.size(), 7u);
  EXPECT_EQ(records[0], "{\"earlier\":true}");
  CaptureLogRecords({records.begin() + 1, records.end()});
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(Crc32(fw.first16k.data(), fw.first16k.size())));
  const std::regex millis("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z");
  int failures = 0;
  for (std::size_t i = 1; i < records.size(); ++i) {
    const json r = json::parse(records[i]);
    EXPECT_EQ(r["file"], file) << "the path as it was given";
    EXPECT_EQ(r["fullPath"], file);
    EXPECT_EQ(r["crc32"], crc);
    EXPECT_EQ(r["sha256"], mardiko::FileSha256(file));
    const std::string timestamp = r["timestamp"];
    EXPECT_TRUE(std::regex_match(timestamp, millis)) << timestamp;
    EXPECT_EQ(r["time"], timestamp.substr(0, 19) + "Z") << "one time, with and without its milliseconds";
    EXPECT_EQ(r["host"], mardiko::HostName());
    EXPECT_EQ(r["version"], MARDIKO_FILE_VERSION);
    EXPECT_EQ(r["operator"], who);
    EXPECT_EQ(r["station"], station);
    EXPECT_TRUE(r.contains("serial") && r.contains("vendorId") && r.contains("productId"));
    EXPECT_TRUE(r["elapsedMs"].is_number_integer());
    if (r["port"] == adapters.devices[2]->SlavePath()) {
      ++failures;
      EXPECT_EQ(r["outcome"], "transfer_failed");
      EXPECT_EQ(r["failedPhase"], "image_data");
      EXPECT_EQ(r["message"], "download hex data error.");
      EXPECT_EQ(r["bytesAcknowledged"], 17284) << "every piece acknowledged, the final answer refused";
    } else {
      EXPECT_EQ(r["outcome"], "success");
      EXPECT_EQ(r["failedPhase"], nullptr);
      EXPECT_EQ(r["bytesAcknowledged"], 17284);
    }
  }
  EXPECT_EQ(failures, 2);

  // Every adapter succeeds, but nothing reaches the log.
  Adapters good = MakeAdapters(std::vector<devsim::Config>(2));
  const CliResult full = RunCliToEnd(Args({"flash", file, "--log", "/dev/full", "--json"}, good.args));
  EXPECT_EQ(full.exitCode, 4);
  EXPECT_NE(full.err.find("log /dev/full"), std::string::npos) << full.err;
  const std::vector<json> objects = JsonLines(full.out);
  ASSERT_FALSE(objects.empty());
  EXPECT_EQ(objects.back()["succeeded"], 2);
  EXPECT_EQ(objects.back()["logFailed"], true);
  // The adapter's object traces the unit as the record would, without the people nobody named.
  EXPECT_EQ(objects.front()["sha256"], mardiko::FileSha256(file));
  EXPECT_EQ(objects.front()["crc32"], crc);
  EXPECT_EQ(objects.front()["host"], mardiko::HostName());
  EXPECT_FALSE(objects.front().contains("operator") || objects.front().contains("station")) << objects.front();
  for (const auto& device : good.devices) EXPECT_TRUE(device->WaitRecord().downloadComplete);
}

// On a disk whose every sync takes long, the records that come in while one sync runs are
// written together after it: each adapter's record is there once and whole, and nothing is
// reported lost.
TEST(FleetCli, EveryRecordReachesASlowLogWhole) {
  const TempDir dir;
  const std::string file = dir.Write("fw.hex", MakeFleetFirmware().text);
  const std::string log = dir.File("flash.log");
  Adapters adapters = MakeAdapters(std::vector<devsim::Config>(6));
  ::setenv("LD_PRELOAD", MARDIKO_SLOW_SYNC, 1);
  ::setenv("MARDIKO_SYNC_DELAY_MS", "150", 1);
  const CliResult run = RunCliToEnd(Args({"flash", file, "--log", log, "--json"}, adapters.args));
  ::unsetenv("LD_PRELOAD");
  ::unsetenv("MARDIKO_SYNC_DELAY_MS");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(JsonLines(run.out).back()["logFailed"], false) << run.out;
  const std::string text = ReadWholeFile(log);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const std::vector<std::string> records = Lines(text);
  CaptureLogRecords(records);
  std::vector<std::string> ports;
  for (const std::string& record : records) ports.push_back(json::parse(record)["port"]);
  std::vector<std::string> expected;
  for (const auto& device : adapters.devices) expected.push_back(device->SlavePath());
  std::sort(ports.begin(), ports.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ports, expected);
  for (const auto& device : adapters.devices) EXPECT_TRUE(device->WaitRecord().downloadComplete);
}

// A busy adapter is a result as any other: its log record says so, as its JSON object does. A log
// refused before any adapter is touched is said in the summary, and no adapter is touched.
TEST(FleetCli, ABusyAdapterIsRecordedAndARefusedLogIsSaid) {
  const TempDir dir;
  const std::string file = dir.Write("fw.hex", MakeFleetFirmware().text);
  const std::string log = dir.File("flash.log");
  Adapters adapters = MakeAdapters(std::vector<devsim::Config>(2));
  const std::string held = adapters.devices[1]->SlavePath();
  RecordingBox box;
  DevicePort other(box);
  ASSERT_EQ(other.OpenPortPath(held), OpenError::None);

  const std::vector<std::string> args = Args({"flash", file, "--log", log, "--json"}, adapters.args);
  const CliResult run = RunCliToEnd(args);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::vector<json> objects = JsonLines(run.out);
  CaptureCliJson(args, run.out);
  EXPECT_EQ(adapters.devices[0]->WaitRecord().downloadComplete, true);
  const std::vector<std::string> records = Lines(ReadWholeFile(log));
  CaptureLogRecords(records);
  EXPECT_EQ(records.size(), 2u);
  for (const std::string& line : records) {
    const json record = json::parse(line);
    const json* object = ForPort(objects, record["port"]);
    ASSERT_NE(object, nullptr) << record;
    EXPECT_EQ(record["outcome"], (*object)["outcome"]);
    EXPECT_EQ(record["message"], (*object)["message"]);
    EXPECT_EQ(record["outcome"], record["port"] == held ? "busy" : "success") << record;
    if (record["port"] == held) {
      EXPECT_EQ(record["failedPhase"], nullptr);
      EXPECT_EQ(record["bytesAcknowledged"], 0);
    }
  }
  EXPECT_EQ(objects.back()["busy"], 1);

  const std::vector<std::string> refusedArgs =
      Args({"flash", file, "--log", dir.File("no-such-folder/flash.log"), "--json"}, adapters.args);
  const CliResult refused = RunCliToEnd(refusedArgs);
  EXPECT_EQ(refused.exitCode, 4) << refused.out << refused.err;
  CaptureCliJson(refusedArgs, refused.out);
  const std::vector<json> summary = JsonLines(refused.out);
  ASSERT_EQ(summary.size(), 1u) << refused.out;
  EXPECT_EQ(summary[0]["outcome"], "write_failed");
  EXPECT_EQ(summary[0]["logFailed"], true);
  EXPECT_EQ(summary[0]["attempts"], 0);
  EXPECT_TRUE(adapters.devices[0]->WaitRecord(500).timedOut) << "an adapter was touched";
}

// --json --progress: before each adapter's result, progress objects for it at each phase change
// and at least every tenth of the bytes, up to where its transfer stopped; alone or with others.
TEST(FleetCli, ProgressObjectsComeBeforeEachResult) {
  const TempDir dir;
  const std::string file = dir.Write("fw.hex", MakeFleetFirmware().text);
  struct Run {
    const char* name;
    std::size_t adapters;
  };
  for (const Run& run : {Run{"one adapter", 1}, Run{"several", 3}}) {
    SCOPED_TRACE(run.name);
    std::vector<devsim::Config> configs(run.adapters);
    configs[0].faults[Point::ImageAck(100)] = Fault{Reply::Refuse, 0x01, 0, 0};
    configs[0].stopGraceMs = 300;
    Adapters adapters = MakeAdapters(configs);
    const CliResult result = RunCliToEnd(Args({"flash", file, "--json", "--progress"}, adapters.args));
    EXPECT_EQ(result.exitCode, 3) << result.err;
    const std::vector<json> objects = JsonLines(result.out);

    for (std::size_t i = 0; i < run.adapters; ++i) {
      const std::string port = adapters.devices[i]->SlavePath();
      std::vector<std::string> phases;
      std::size_t bytes = 0;
      bool resulted = false;
      for (const json& o : objects) {
        if (!o.contains("port") || o["port"] != port) continue;
        if (!o.contains("event")) {
          resulted = true;
          const std::size_t stopped = o["bytesAcknowledged"];
          EXPECT_EQ(stopped, i == 0 ? 900u + 100 * 64 : 17284u);
          EXPECT_LE(stopped - bytes, 17284u / 10) << "the last progress is a tenth or less before the result";
          continue;
        }
        EXPECT_FALSE(resulted) << "progress after the result: " << o;
        EXPECT_EQ(o["event"], "progress");
        const std::size_t now = o["bytesAcknowledged"];
        EXPECT_LE(now - bytes, 17284u / 10) << "a gap of more than a tenth at " << o;
        bytes = now;
        const std::string phase = o["phase"];
        if (phases.empty() || phases.back() != phase) phases.push_back(phase);
      }
      EXPECT_TRUE(resulted);
      EXPECT_EQ(phases, (std::vector<std::string>{"self_start", "self_program", "image_data"}));
      adapters.devices[i]->WaitRecord();
    }
  }
}

// On a terminal the rows are a table redrawn in place; its last drawing shows every port's result.
TEST(FleetCli, TableOnATerminal) {
  const TempDir dir;
  const std::string file = dir.Write("fw.hex", MakeFleetFirmware().text);
  Adapters adapters = MakeAdapters(std::vector<devsim::Config>(2));
  CliProcess process(Args({"flash", file}, adapters.args), true);
  EXPECT_EQ(process.Finish(), 0) << process.Err();
  const std::string& out = process.Out();
  const std::size_t last = out.rfind("PORT");
  ASSERT_NE(last, std::string::npos) << out;
  const std::string table = out.substr(last);
  for (const auto& device : adapters.devices) {
    const std::size_t row = table.find(device->SlavePath());
    ASSERT_NE(row, std::string::npos) << table;
    EXPECT_NE(table.find("17284/17284", row), std::string::npos) << table;
    EXPECT_NE(table.find("success, unplug it", row), std::string::npos) << table;
  }
  EXPECT_NE(out.find("\x1b["), std::string::npos) << "redrawn in place";
  EXPECT_NE(out.find("2 flashed, 0 failed, 0 busy"), std::string::npos);
}

// A table taller than the terminal: every drawing moves back up no further than the screen
// reaches (else it would climb into what was above it), and the last one shows every row.
TEST(FleetCli, TableTallerThanTheTerminal) {
  const TempDir dir;
  const std::string file = dir.Write("fw.hex", MakeFleetFirmware().text);
  devsim::Config slow;
  slow.latencyMs = 2;  // long enough for the table to be drawn while they are flashed
  Adapters adapters = MakeAdapters(std::vector<devsim::Config>(6, slow));
  constexpr unsigned short kRows = 6;
  CliProcess process(Args({"flash", file}, adapters.args), true, 0, kRows);
  EXPECT_EQ(process.Finish(), 0) << process.Err();
  const std::string& out = process.Out();
  std::size_t moves = 0;
  for (std::size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
    std::size_t end = at + 2;
    while (end < out.size() && std::isdigit(static_cast<unsigned char>(out[end])) != 0) ++end;
    if (end < out.size() && out[end] == 'A' && end > at + 2) {
      ++moves;
      EXPECT_LT(std::stoul(out.substr(at + 2, end - at - 2)), std::size_t{kRows}) << out.substr(at, end - at + 1);
    }
  }
  EXPECT_GT(moves, 0u) << "redrawn in place";
  EXPECT_NE(out.find("... and "), std::string::npos) << "says that rows are left out";
  const std::string table = out.substr(out.rfind("PORT"));
  for (const auto& device : adapters.devices) {
    const std::size_t row = table.find(device->SlavePath());
    ASSERT_NE(row, std::string::npos) << table;
    EXPECT_NE(table.find("success, unplug it", row), std::string::npos) << table;
  }
  EXPECT_NE(out.find("6 flashed, 0 failed, 0 busy"), std::string::npos);
}

// A port given twice is one adapter: flashed once, with one result, by flash and by version.
TEST(FleetCli, PortGivenTwiceIsFlashedOnce) {
  const TempDir dir;
  const FleetFirmware fw = MakeFleetFirmware();
  const std::string file = dir.Write("fw.hex", fw.text);
  Adapters adapters = MakeAdapters(std::vector<devsim::Config>(2));
  const std::string twice = adapters.devices[0]->SlavePath();
  const std::vector<std::string> ports = Args({"--port", twice}, adapters.args);

  const CliResult flash = RunCliToEnd(Args({"flash", file, "--json"}, ports));
  EXPECT_EQ(flash.exitCode, 0) << flash.out << flash.err;
  const std::vector<json> objects = JsonLines(flash.out);
  ASSERT_EQ(objects.size(), 3u) << flash.out;
  EXPECT_EQ(objects.back()["succeeded"], 2);
  EXPECT_EQ(objects.back()["busy"], 0);
  for (const auto& device : adapters.devices) EXPECT_EQ(device->WaitRecord().image, fw.first16k);

  const CliResult version = RunCliToEnd(Args({"version", "--json"}, ports));
  EXPECT_EQ(version.exitCode, 0) << version.out << version.err;
  const std::vector<json> answers = JsonLines(version.out);
  ASSERT_EQ(answers.size(), 3u) << version.out;
  // Each adapter's object has the fields of a single adapter's answer.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(answers[i]["outcome"], "success");
    EXPECT_TRUE(answers[i]["kind"].is_number()) << answers[i];
    EXPECT_TRUE(answers[i].contains("subKind")) << answers[i];
    EXPECT_EQ(answers[i]["versionText"], "V1.00");
    EXPECT_EQ(answers[i]["line"], "Tavo OCD F/W V1.00");
  }
}

// version over several ports: the answers on stdout, a port that could not be asked on stderr.
TEST(FleetCli, VersionOfSeveralPortsPutsFailuresOnStderr) {
  std::vector<devsim::Config> configs(2);
  configs[1].kind = 7;  // a kind whose follow-up the adapter never answers
  Adapters adapters = MakeAdapters(configs);
  const CliResult run = RunCliToEnd(Args({"version"}, adapters.args));
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.out, adapters.devices[0]->SlavePath() + ": Tavo OCD F/W V1.00\n");
  EXPECT_EQ(run.err, adapters.devices[1]->SlavePath() + ": Read error\n");
}

// --watch with a named port that is not there yet waits for it instead of failing it at every
// look, and flashes it once it appears.
TEST(FleetCli, WatchWaitsForANamedPortThatIsNotThereYet) {
  const TempDir dir;
  const FleetFirmware fw = MakeFleetFirmware();
  const std::string file = dir.Write("fw.hex", fw.text);
  const std::string port = dir.File("adapter");
  devsim::PtyDevice device{devsim::Config{}};
  CliProcess watch({"flash", file, "--watch", "--port", port, "--count", "1", "--json"});
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // past the watch's second look
  std::filesystem::create_symlink(device.SlavePath(), port);

  EXPECT_EQ(watch.Finish(20000), 0) << watch.Out() << watch.Err();
  const std::vector<json> objects = JsonLines(watch.Out());
  ASSERT_EQ(objects.size(), 2u) << watch.Out();
  EXPECT_EQ(objects[0]["port"], port);
  EXPECT_EQ(objects[0]["outcome"], "success");
  EXPECT_EQ(objects[1]["failed"], 0);
  EXPECT_EQ(device.WaitRecord().image, fw.first16k);
}

// A watch whose discovery can't be asked (libudev can't be loaded: here a mount
// namespace puts an empty file in its place) says so and ends, as flash --all
// does, instead of waiting for adapters it can never see.
TEST(FleetCli, WatchWithoutDiscoveryEndsWithItsMessage) {
  if (std::system("unshare --mount true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespace to be had";
  const TempDir dir;
  const std::string file = dir.Write("fw.hex", MakeFleetFirmware().text);
  const std::string out = dir.File("out.json");
  const std::string libudev = dir.File("libudev.txt");
  ASSERT_EQ(std::system(("ldconfig -p | awk '/libudev.so.1 / {print $NF; exit}' > " + libudev).c_str()), 0);
  std::string library = ReadWholeFile(libudev);
  library = library.substr(0, library.find('\n'));
  ASSERT_FALSE(library.empty()) << "no libudev.so.1 known to the loader";
  const std::string command = "unshare --mount sh -c \"mount --bind /dev/null " + library + " && exec timeout 10 " +
                              MARDIKO_CLI_PATH + " flash " + file + " --watch --json\" > " + out + " 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2) << ReadWholeFile(out);
  const std::vector<json> objects = JsonLines(ReadWholeFile(out));
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]["message"], "Setup error");
}

// A row longer than the terminal wraps onto a second line, and the redraw's move back up then
// misses the table's top: every drawn line stays inside the width, and the last drawing still
// shows each port's result.
TEST(FleetCli, TableFitsTheTerminalsWidth) {
  const TempDir dir;
  const std::string file = dir.Write("fw.hex", MakeFleetFirmware().text);
  for (const unsigned short columns : {80, 50}) {
    SCOPED_TRACE(columns);
    Adapters adapters = MakeAdapters(std::vector<devsim::Config>(2));
    CliProcess process(Args({"flash", file}, adapters.args), true, columns);
    EXPECT_EQ(process.Finish(), 0) << process.Err();
    std::string out = process.Out();
    // What the screen shows: the text without the cursor movements and line clearing.
    out = std::regex_replace(out, std::regex("\r|\x1b\\[[0-9]*[AK]"), "");
    for (const std::string& line : Lines(out)) EXPECT_LT(line.size(), columns) << line;
    if (columns == 80) {
      const std::string table = out.substr(out.rfind("PORT"));
      for (const auto& device : adapters.devices) {
        const std::size_t row = table.find(device->SlavePath());
        ASSERT_NE(row, std::string::npos) << table;
        EXPECT_NE(table.find("success, unplug it", row), std::string::npos) << table;
      }
    }
  }
}

}  // namespace
