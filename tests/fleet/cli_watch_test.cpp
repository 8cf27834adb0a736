// flash --all, version --all and flash --watch finding their adapters through discovery: a umockdev
// testbed stands in for /sys and /dev with several USB ttys of the adapter's interface class, and
// the simulator plays each adapter on its device end. Runs under umockdev-wrapper; the CLI inherits
// the testbed, and its udev monitor gets the events the test sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli_process.h"
#include "devsim/device_thread.h"
#include "fleet_image.h"
#include "json_capture.h"
#include "support/files.h"
#include "support/mock_testbed.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;

// Adapters on the testbed, each played by the simulator on its own thread.
class Rack {
 public:
  // Plugs an adapter in: its tty, its USB device with the serial (none when empty), and the
  // "add" event.
  std::string Plug(const std::string& name, const std::string& serial, devsim::Config config = {}) {
    MockTestbed::Tty tty;
    tty.name = name;
    tty.classValue = kAdapterInterfaceClass;
    tty.serial = serial.empty() ? std::nullopt : std::optional<std::string>(serial);
    const std::string node = bed_.AddUsbTty(tty);
    devices_[node] = std::make_unique<devsim::DeviceThread>(bed_.DeviceFd(node), std::move(config));
    bed_.Uevent(node, "add");
    return node;
  }
  void Event(const std::string& node, const char* action) { bed_.Uevent(node, action); }
  // Unplugged and plugged in again, as this umockdev can tell it: by events alone.
  void Replug(const std::string& node) {
    bed_.Uevent(node, "remove");
    bed_.Uevent(node, "add");
  }
  void RemoveWithoutEvent(const std::string& node) { bed_.RemoveWithoutEvent(node); }
  // A tty of another class: listed by nobody.
  void PlugOther(const std::string& name) {
    MockTestbed::Tty tty;
    tty.name = name;
    tty.classValue = "{00000000-0000-0000-0000-000000000000}";
    bed_.AddUsbTty(tty);
  }
  devsim::DeviceThread& Device(const std::string& node) { return *devices_.at(node); }

 private:
  MockTestbed bed_;
  std::map<std::string, std::unique_ptr<devsim::DeviceThread>> devices_;
};

std::vector<json> JsonLines(const std::string& out) {
  std::vector<json> objects;
  for (const std::string& line : Lines(out)) objects.push_back(json::parse(line));
  return objects;
}

std::string Name(int i) {
  return "ttyACM" + std::to_string(i);
}

TEST(FleetDiscovery, FlashAllFlashesEveryAdapterOfTheClassOnce) {
  const TempDir dir;
  const FleetFirmware fw = MakeFleetFirmware();
  const std::string file = dir.Write("fw.hex", fw.text);
  Rack rack;
  std::vector<std::string> nodes;
  for (int i = 0; i < 4; ++i) nodes.push_back(rack.Plug(Name(i), "SN-" + std::to_string(i)));
  rack.PlugOther("ttyUSB0");

  const CliResult run = RunCliToEnd({"flash", file, "--all", "--json"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::vector<json> objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), nodes.size() + 1) << run.out;
  EXPECT_EQ(objects.back()["succeeded"], 4);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    bool found = false;
    for (const json& o : objects) {
      if (!o.contains("port") || o["port"] != nodes[i]) continue;
      found = true;
      EXPECT_EQ(o["outcome"], "success");
      EXPECT_EQ(o["serial"], "SN-" + std::to_string(i));
      EXPECT_EQ(o["vendorId"], "1234");
    }
    EXPECT_TRUE(found) << nodes[i];
    const devsim::Record record = rack.Device(nodes[i]).WaitRecord();
    EXPECT_TRUE(record.Clean()) << devsim::Summary(record);
    EXPECT_EQ(record.image, fw.first16k);
  }

  const CliResult version = RunCliToEnd({"version", "--all"});
  EXPECT_EQ(version.exitCode, 0) << version.err;
  std::string expected;
  for (const std::string& node : nodes) expected += node + ": Tavo OCD F/W V1.00\n";
  EXPECT_EQ(version.out, expected);
}

// A serial number and a version text with control characters reach the terminal escaped, in the
// table, the plain lines, version's lines and ports; the JSON keeps them as they are. With
// TERM=dumb no escape sequence goes out at all: plain lines instead of the table.
TEST(FleetDiscovery, DeviceTextIsEscapedOnATerminalAndTermDumbGetsNoEscapes) {
  const TempDir dir;
  const std::string file = dir.Write("fw.hex", MakeFleetFirmware().text);
  Rack rack;
  devsim::Config colour;
  colour.version = "V1\x1b[2J";
  const std::string node = rack.Plug(Name(0), "\x1b[31mRED", colour);
  const std::string escaped = "\\x1b[31mRED";

  CliProcess table({"flash", file, "--all"}, true, 80);
  EXPECT_EQ(table.Finish(), 0) << table.Err();
  EXPECT_NE(table.Out().find(escaped), std::string::npos) << table.Out();
  EXPECT_EQ(table.Out().find("\x1b[31m"), std::string::npos) << table.Out();
  rack.Device(node).WaitRecord();

  const CliResult ports = RunCliToEnd({"ports"});
  EXPECT_NE(ports.out.find("serial " + escaped), std::string::npos) << ports.out;
  const CliResult version = RunCliToEnd({"version", "--all"});
  EXPECT_EQ(version.out, node + ": Tavo OCD F/W V1\\x1b[2J\n");
  const CliResult listed = RunCliToEnd({"ports", "--json"});
  EXPECT_EQ(JsonLines(listed.out).at(0)["devices"][0]["serial"], "\x1b[31mRED");

  ::setenv("TERM", "dumb", 1);
  CliProcess dumb({"flash", file, "--all"}, true, 80);
  const int code = dumb.Finish();
  ::unsetenv("TERM");
  EXPECT_EQ(code, 0) << dumb.Err();
  EXPECT_EQ(dumb.Out(), node + ": flashing (USB serial " + escaped + ")\r\n" + node + ": success\r\n" +
                            "1 flashed, 0 failed, 0 busy\r\n");
}

// Two programs flashing every adapter at once: each adapter is flashed exactly once between them;
// what one has claimed, the other finds busy and passes over.
TEST(FleetDiscovery, TwoProgramsAtOnceFlashEachAdapterExactlyOnce) {
  const TempDir dir;
  const FleetFirmware fw = MakeFleetFirmware();
  const std::string file = dir.Write("fw.hex", fw.text);
  Rack rack;
  std::vector<std::string> nodes;
  devsim::Config slow;
  slow.latencyMs = 1;  // the two runs overlap
  for (int i = 0; i < 8; ++i) nodes.push_back(rack.Plug(Name(i), "SN-" + std::to_string(i), slow));

  CliProcess one({"flash", file, "--all", "--json"});
  CliProcess two({"flash", file, "--all", "--json"});
  const int codeOne = one.Finish();
  const int codeTwo = two.Finish();
  EXPECT_NE(codeOne, -1);
  EXPECT_NE(codeTwo, -1);
  int succeeded = 0;
  int busy = 0;
  for (const CliProcess* run : {&one, &two}) {
    const std::vector<json> lines = JsonLines(run->Out());
    ASSERT_FALSE(lines.empty()) << run->Err();
    const json summary = lines.back();
    succeeded += summary.value("succeeded", 0);
    busy += summary.value("busy", 0);
    EXPECT_EQ(summary["failed"], 0) << run->Out();
  }
  EXPECT_EQ(succeeded, 8);
  EXPECT_EQ(busy, 8) << one.Err() << two.Err();
  for (const std::string& node : nodes) {
    const devsim::Record record = rack.Device(node).WaitRecord();
    EXPECT_TRUE(record.Clean()) << node << ": " << devsim::Summary(record);
    EXPECT_EQ(record.image, fw.first16k);
    EXPECT_TRUE(rack.Device(node).WaitRecord(300).timedOut) << node << " was flashed twice";
  }
}

// --watch flashes adapters plugged in one after another, leaves a flashed one alone while it stays,
// flashes it again after unplug and replug, and ends after --count successes.
TEST(FleetWatch, FlashesEachAdapterAsItIsPluggedIn) {
  const TempDir dir;
  const FleetFirmware fw = MakeFleetFirmware();
  const std::string file = dir.Write("fw.hex", fw.text);
  Rack rack;
  const std::string first = rack.Plug(Name(0), "SN-A");  // present before the watch begins

  CliProcess watch({"flash", file, "--watch", "--count", "3"});
  std::size_t at = watch.WaitFor(first + ": success", 20000);
  ASSERT_NE(at, std::string::npos) << watch.Out() << watch.Err();
  EXPECT_EQ(rack.Device(first).WaitRecord().image, fw.first16k);

  const std::string second = rack.Plug(Name(1), "SN-B");
  at = watch.WaitFor(second + ": success", 20000, at);
  ASSERT_NE(at, std::string::npos) << watch.Out();
  EXPECT_EQ(rack.Device(second).WaitRecord().image, fw.first16k);

  // Still plugged in: another event for it flashes nothing.
  rack.Event(first, "add");
  rack.Event(first, "change");
  EXPECT_TRUE(rack.Device(first).WaitRecord(1000).timedOut) << "flashed again while plugged in";

  // Gone from discovery with its event lost: the watch's own look at discovery finds it unplugged.
  rack.RemoveWithoutEvent(second);
  EXPECT_NE(watch.WaitFor(second + ": unplugged", 20000, at), std::string::npos) << watch.Out();

  rack.Event(first, "remove");
  at = watch.WaitFor(first + ": unplugged", 20000, at);
  ASSERT_NE(at, std::string::npos) << watch.Out();
  rack.Event(first, "add");
  at = watch.WaitFor(first + ": success", 20000, at);
  ASSERT_NE(at, std::string::npos) << watch.Out();
  EXPECT_EQ(rack.Device(first).WaitRecord().image, fw.first16k);

  EXPECT_EQ(watch.Finish(20000), 0) << watch.Out() << watch.Err();
  EXPECT_NE(watch.Out().find("3 flashed, 0 failed, 0 busy"), std::string::npos) << watch.Out();
}

// Ctrl-C in the middle of a transfer: the transfer stops between two pieces, the adapter is
// reported as interrupted (never as flashed), and the program ends cleanly. A hang-up of the
// terminal (a closed window, a dropped ssh session) does the same.
TEST(FleetWatch, CtrlCMidTransferEndsCleanlyAndSaysInterrupted) {
  const TempDir dir;
  const std::string file = dir.Write("fw.hex", MakeFleetFirmware().text);
  const std::string log = dir.File("flash.log");
  Rack rack;
  devsim::Config slow;
  slow.latencyMs = 20;  // 271 answers: several seconds
  const std::string node = rack.Plug(Name(0), "SN-A", slow);

  CliProcess watch({"flash", file, "--watch", "--log", log});
  ASSERT_NE(watch.WaitFor(node + ": flashing (USB serial SN-A)", 20000), std::string::npos) << watch.Out();
  // A second watch finds the adapter claimed and passes over it.
  CliProcess second({"flash", file, "--watch", "--json"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  watch.Signal(SIGHUP);
  EXPECT_EQ(watch.Finish(20000), 3) << watch.Out() << watch.Err();
  EXPECT_NE(watch.Err().find(node + ": interrupted\n"), std::string::npos) << watch.Err();
  EXPECT_EQ(watch.Out().find("success"), std::string::npos) << watch.Out();
  EXPECT_NE(watch.Out().find("0 flashed, 0 failed, 0 busy, 1 interrupted"), std::string::npos) << watch.Out();
  const devsim::Record record = rack.Device(node).WaitRecord();
  EXPECT_FALSE(record.downloadComplete) << devsim::Summary(record);
  EXPECT_TRUE(std::all_of(record.chunkSizes.begin(), record.chunkSizes.end(), [](std::size_t n) { return n == 64; }))
      << "stopped between pieces, never inside one";
  const std::vector<std::string> logged = Lines(ReadWholeFile(log));
  ASSERT_EQ(logged.size(), 1u);
  CaptureLogRecords(logged);
  const json entry = json::parse(logged[0]);
  EXPECT_EQ(entry["outcome"], "interrupted");
  EXPECT_TRUE(entry["failedPhase"] == "self_program" || entry["failedPhase"] == "image_data") << entry;

  second.Signal(SIGINT);
  EXPECT_EQ(second.Finish(20000), 2) << second.Out() << second.Err();
  const std::vector<json> objects = JsonLines(second.Out());
  ASSERT_EQ(objects.size(), 2u) << second.Out();
  EXPECT_EQ(objects[0]["outcome"], "busy");
  EXPECT_EQ(objects[1]["busy"], 1);
}

// The port monitor fails once the watch has begun (its socket reports an error): the adapter
// already present is flashed and reported, and the end is said and is no success, with the
// plain lines and with --json.
TEST(FleetWatch, AMonitorThatFailsEndsTheWatchAsAFault) {
  const TempDir dir;
  const std::string file = dir.Write("fw.hex", MakeFleetFirmware().text);
  Rack rack;
  const std::string node = rack.Plug(Name(0), "SN-A");
  const char* before = std::getenv("LD_PRELOAD");
  const std::string preload =
      std::string(MARDIKO_FAILING_MONITOR) + (before != nullptr ? std::string(":") + before : "");
  ::setenv("LD_PRELOAD", preload.c_str(), 1);
  const CliResult lines = RunCliToEnd({"flash", file, "--watch"});
  rack.Device(node).WaitRecord();
  const CliResult objects = RunCliToEnd({"flash", file, "--watch", "--json"});
  if (before != nullptr) {
    ::setenv("LD_PRELOAD", before, 1);
  } else {
    ::unsetenv("LD_PRELOAD");
  }

  EXPECT_EQ(lines.exitCode, 2) << lines.out << lines.err;
  EXPECT_NE(lines.out.find(node + ": success"), std::string::npos) << lines.out;
  EXPECT_NE(lines.out.find("1 flashed, 0 failed, 0 busy"), std::string::npos) << lines.out;
  EXPECT_NE(lines.err.find("mardiko-cli: --watch: watching for adapters failed"), std::string::npos) << lines.err;

  EXPECT_EQ(objects.exitCode, 2) << objects.out << objects.err;
  const std::vector<json> results = JsonLines(objects.out);
  ASSERT_FALSE(results.empty()) << objects.out;
  CaptureCliJson({"flash", "--watch", "--json"}, objects.out);
  const json& summary = results.back();
  EXPECT_EQ(summary["outcome"], "open_failed") << summary;
  EXPECT_EQ(summary["exitCode"], 2);
  EXPECT_EQ(summary["message"], "mardiko-cli: --watch: watching for adapters failed");
}

// --serial picks adapters by their USB serial number, whatever their ports: only those are
// flashed or asked, and their records name the adapter by USB ids and serial number.
TEST(FleetSerial, PicksTheAdaptersOfTheSerialNumbersGiven) {
  const TempDir dir;
  const FleetFirmware fw = MakeFleetFirmware();
  const std::string file = dir.Write("fw.hex", fw.text);
  const std::string log = dir.File("flash.log");
  Rack rack;
  const std::string a = rack.Plug(Name(0), "SN-A");
  const std::string b = rack.Plug(Name(1), "SN-B");
  const std::string c = rack.Plug(Name(2), "SN-C");

  const CliResult run = RunCliToEnd({"flash", file, "--serial", "SN-C", "--serial", "SN-A", "--json", "--log", log});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::vector<json> objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), 3u) << run.out;
  EXPECT_EQ(objects.back()["succeeded"], 2);
  std::vector<std::string> flashed;
  for (std::size_t i = 0; i + 1 < objects.size(); ++i) flashed.push_back(objects[i]["port"]);
  std::sort(flashed.begin(), flashed.end());
  EXPECT_EQ(flashed, (std::vector<std::string>{a, c}));
  EXPECT_EQ(rack.Device(a).WaitRecord().image, fw.first16k);
  EXPECT_EQ(rack.Device(c).WaitRecord().image, fw.first16k);
  EXPECT_TRUE(rack.Device(b).WaitRecord(500).timedOut) << "an adapter nobody asked for was flashed";

  const std::vector<std::string> records = Lines(ReadWholeFile(log));
  CaptureLogRecords(records);
  ASSERT_EQ(records.size(), 2u);
  for (const std::string& line : records) {
    const json r = json::parse(line);
    EXPECT_EQ(r["serial"], r["port"] == a ? "SN-A" : "SN-C") << r;
    EXPECT_EQ(r["vendorId"], "1234");
    EXPECT_EQ(r["productId"], "5678");
  }

  const CliResult version = RunCliToEnd({"version", "--serial", "SN-B"});
  EXPECT_EQ(version.exitCode, 0) << version.err;
  EXPECT_EQ(version.out, b + ": Tavo OCD F/W V1.00\n");
}

// A serial number that no adapter has, or that two adapters share, flashes nothing at all: exit 2,
// with a message that names it (and both ports of a shared one).
TEST(FleetSerial, AbsentOrSharedSerialNumberFlashesNothing) {
  const TempDir dir;
  const std::string file = dir.Write("fw.hex", MakeFleetFirmware().text);
  Rack rack;
  const std::string a = rack.Plug(Name(0), "SN-A");
  const std::string twin1 = rack.Plug(Name(1), "SN-TWIN");
  const std::string twin2 = rack.Plug(Name(2), "SN-TWIN");
  struct Row {
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  const std::vector<Row> rows = {
      {{"flash", file, "--serial", "SN-A", "--serial", "SN-X"}, 2, "no adapter with USB serial number SN-X"},
      {{"flash", file, "--serial", "SN-TWIN"},
       2,
       "USB serial number SN-TWIN is shared by " + twin1 + " and " + twin2 + ": flashing none of them"},
      {{"flash", file, "--serial", "SN-TWIN", "--json"}, 2, twin1 + " and " + twin2},
      {{"version", "--serial", "SN-X"}, 2, "no adapter with USB serial number SN-X"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.back());
    const CliResult run = RunCliToEnd(row.args);
    EXPECT_EQ(run.exitCode, row.code) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find(row.message), std::string::npos) << run.out << run.err;
  }
  for (const std::string& node : {a, twin1, twin2}) {
    EXPECT_TRUE(rack.Device(node).WaitRecord(500).timedOut) << node << " was flashed";
  }
}

// --watch --serial flashes only the adapters of those serial numbers as they come; one not plugged
// in yet is waited for, and two that share one are both passed over, said on stderr.
TEST(FleetSerial, WatchFlashesOnlyTheSerialNumbersGiven) {
  const TempDir dir;
  const FleetFirmware fw = MakeFleetFirmware();
  const std::string file = dir.Write("fw.hex", fw.text);
  Rack rack;
  const std::string other = rack.Plug(Name(0), "SN-A");
  const std::string twin1 = rack.Plug(Name(1), "SN-TWIN");
  const std::string twin2 = rack.Plug(Name(2), "SN-TWIN");

  CliProcess watch({"flash", file, "--watch", "--serial", "SN-B", "--serial", "SN-TWIN", "--count", "1", "--json"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::string wanted = rack.Plug(Name(3), "SN-B");
  EXPECT_EQ(watch.Finish(20000), 0) << watch.Out() << watch.Err();
  const std::vector<json> objects = JsonLines(watch.Out());
  ASSERT_EQ(objects.size(), 2u) << watch.Out();
  EXPECT_EQ(objects[0]["port"], wanted);
  EXPECT_EQ(objects[0]["serial"], "SN-B");
  EXPECT_EQ(rack.Device(wanted).WaitRecord().image, fw.first16k);
  EXPECT_NE(watch.Err().find("SN-TWIN is shared by " + twin1 + " and " + twin2), std::string::npos) << watch.Err();
  for (const std::string& node : {other, twin1, twin2}) {
    EXPECT_TRUE(rack.Device(node).WaitRecord(500).timedOut) << node << " was flashed";
  }
}

// A twin plugged in while the first adapter of its serial number is being flashed: the first is
// flashed to its end, a success in the lines and the log alike, and is never said unplugged nor
// flashed again once its twin has gone; the twin, and a third that comes later, are not flashed
// while they stay plugged in, even after the first has gone. The note names the ports and the one
// flashed.
TEST(FleetSerial, WatchFlashesOneOfTheAdaptersThatShareASerialNumberAtOnce) {
  const TempDir dir;
  const FleetFirmware fw = MakeFleetFirmware();
  const std::string file = dir.Write("fw.hex", fw.text);
  const std::string log = dir.File("flash.log");
  Rack rack;
  devsim::Config slow;
  slow.latencyMs = 5;  // 271 answers: the twin comes during the transfer
  const std::string first = rack.Plug(Name(0), "SN-TWIN", slow);

  CliProcess watch({"flash", file, "--watch", "--serial", "SN-TWIN", "--log", log});
  std::size_t at = watch.WaitFor(first + ": flashing (USB serial SN-TWIN)", 20000);
  ASSERT_NE(at, std::string::npos) << watch.Out() << watch.Err();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string twin = rack.Plug(Name(1), "SN-TWIN");
  at = watch.WaitFor(first + ": success", 20000, at);
  ASSERT_NE(at, std::string::npos) << watch.Out() << watch.Err();
  EXPECT_EQ(rack.Device(first).WaitRecord().image, fw.first16k);

  // The twin goes: the first, still plugged in, stays flashed (an event makes the watch look at once).
  rack.Event(twin, "remove");
  rack.RemoveWithoutEvent(twin);
  rack.Event(first, "add");
  EXPECT_TRUE(rack.Device(first).WaitRecord(1000).timedOut) << "flashed again: " << watch.Out();
  // A third comes while the first is there, and stays when the first goes.
  const std::string third = rack.Plug(Name(2), "SN-TWIN");
  ASSERT_NE(watch.WaitForErr("is shared by " + first + " and " + third, 20000), std::string::npos)
      << "the third was not seen beside the first: " << watch.Err();
  rack.Event(first, "remove");
  rack.RemoveWithoutEvent(first);
  at = watch.WaitFor(first + ": unplugged", 20000, at);
  ASSERT_NE(at, std::string::npos) << watch.Out();
  rack.Event(third, "add");
  EXPECT_TRUE(rack.Device(third).WaitRecord(1000).timedOut) << "a twin seen beside a flashed unit was flashed";
  EXPECT_TRUE(rack.Device(twin).WaitRecord(10).timedOut) << "the twin was flashed";
  watch.Signal(SIGINT);
  EXPECT_EQ(watch.Finish(20000), 0) << watch.Out() << watch.Err();

  EXPECT_EQ(watch.Out(), first + ": flashing (USB serial SN-TWIN)\n" + first + ": success\n" + first +
                             ": unplugged\n1 flashed, 0 failed, 0 busy\n");
  EXPECT_EQ(watch.Err(), "USB serial number SN-TWIN is shared by " + first + " and " + twin + ": " + first +
                             ", plugged in first, is flashed to its end; flashing none of the others\n"
                             "USB serial number SN-TWIN is shared by " +
                             first + " and " + third + ": " + first +
                             ", plugged in first, was flashed; flashing none of the others\n");
  const std::vector<std::string> records = Lines(ReadWholeFile(log));
  CaptureLogRecords(records);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(json::parse(records[0])["port"], first);
  EXPECT_EQ(json::parse(records[0])["outcome"], "success");
}

// --- confirming the update -----------------------------------------------------------------------

// What a flashed unit runs afterwards: the simulator answers this text once a download completed.
devsim::Config Updating(const char* after = "V2.00") {
  devsim::Config config;
  config.versionAfterDownload = after;
  return config;
}

// The log's records, once there are n of them (waits at most timeoutMs).
std::vector<json> LogRecords(const std::string& log, std::size_t n, int timeoutMs = 20000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<std::string> lines;
  while (std::chrono::steady_clock::now() < until) {
    lines = Lines(ReadWholeFile(log));
    if (lines.size() >= n) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  CaptureLogRecords(lines);
  std::vector<json> records;
  for (const std::string& line : lines) records.push_back(json::parse(line));
  return records;
}

// Flashed (its version asked before, on the same port closed and opened again), left alone while it
// stays plugged in, then unplugged and plugged in again: asked its version, not flashed again, and
// confirmed in one record with the versions before and after.
TEST(FleetConfirm, FlashUnplugAndPlugInAgainConfirmsTheUpdate) {
  const TempDir dir;
  const FleetFirmware fw = MakeFleetFirmware();
  const std::string file = dir.Write("fw.hex", fw.text);
  const std::string log = dir.File("flash.log");
  Rack rack;
  const std::string node = rack.Plug(Name(0), "SN-A", Updating());

  CliProcess watch({"flash", file, "--watch", "--confirm", "--expect", "V2.00", "--record-version", "--count", "1",
                    "--log", log, "--json"});
  const devsim::Record before = rack.Device(node).WaitRecord();
  EXPECT_EQ(before.kind, devsim::SessionKind::VersionQuery) << devsim::Summary(before);
  EXPECT_TRUE(before.Clean()) << devsim::Summary(before);
  const devsim::Record download = rack.Device(node).WaitRecord();
  EXPECT_EQ(download.image, fw.first16k);
  EXPECT_TRUE(rack.Device(node).WaitRecord(1000).timedOut) << "asked before it was plugged in again";
  EXPECT_EQ(watch.Out(), "") << "recorded before its confirmation";

  rack.Replug(node);
  EXPECT_EQ(watch.Finish(20000), 0) << watch.Out() << watch.Err();
  const devsim::Record after = rack.Device(node).WaitRecord();
  EXPECT_EQ(after.kind, devsim::SessionKind::VersionQuery) << "not flashed again: " << devsim::Summary(after);
  EXPECT_TRUE(rack.Device(node).WaitRecord(300).timedOut);

  const std::vector<json> objects = JsonLines(watch.Out());
  ASSERT_EQ(objects.size(), 2u) << watch.Out();
  const std::vector<json> records = LogRecords(log, 1);
  ASSERT_EQ(records.size(), 1u);
  for (const json& unit : {objects[0], records[0]}) {
    EXPECT_EQ(unit["outcome"], "success") << unit;
    EXPECT_EQ(unit["serial"], "SN-A");
    EXPECT_EQ(unit["versionBefore"], "V1.00");
    EXPECT_EQ(unit["confirmation"], "confirmed");
    EXPECT_EQ(unit["versionAfter"], "V2.00");
    EXPECT_EQ(unit["portAfter"], node);
    EXPECT_EQ(unit["expected"], "V2.00");
    EXPECT_EQ(unit["matched"], true);
    EXPECT_EQ(unit["confirmationMessage"], "Tavo OCD F/W V2.00");
  }
  EXPECT_EQ(objects[0]["exitCode"], 0);
  EXPECT_EQ(objects[1]["confirmed"], 1);
  EXPECT_EQ(objects[1]["versionMismatch"], 0);
  EXPECT_EQ(objects[1]["notConfirmed"], 0);
}

// A unit that comes back with the version it had (the download did not take) is a version mismatch,
// exit 5; one that never comes back is not confirmed once its time is up; one without a USB serial
// number can't be confirmed, which is said when the run starts. The plain lines tell each.
TEST(FleetConfirm, AMismatchAUnitThatNeverComesBackAndOneWithoutASerialNumber) {
  const TempDir dir;
  const std::string file = dir.Write("fw.hex", MakeFleetFirmware().text);
  const std::string log = dir.File("flash.log");
  Rack rack;
  const std::string same = rack.Plug(Name(0), "SN-SAME");  // keeps V1.00
  const std::string gone = rack.Plug(Name(1), "SN-GONE", Updating());
  const std::string anonymous = rack.Plug(Name(2), "", Updating());

  CliProcess watch(
      {"flash", file, "--watch", "--confirm", "--expect", "Tavo OCD F/W V2.00", "--confirm-within", "2", "--log", log});
  for (const std::string& node : {same, gone, anonymous}) rack.Device(node).WaitRecord();
  rack.Replug(same);
  const std::vector<json> records = LogRecords(log, 3);
  watch.Signal(SIGINT);
  EXPECT_EQ(watch.Finish(20000), 5) << watch.Out() << watch.Err();

  EXPECT_NE(watch.Err().find(anonymous + ": no USB serial number: it can't be confirmed\n"), std::string::npos)
      << watch.Err();
  EXPECT_LT(watch.Err().find(anonymous + ": no USB serial number"), watch.Err().find("version mismatch"))
      << "said when the run starts";
  EXPECT_NE(watch.Err().find(same + ": version mismatch: Tavo OCD F/W V1.00 (expected Tavo OCD F/W V2.00)\n"),
            std::string::npos)
      << watch.Err();
  EXPECT_NE(watch.Err().find(gone + ": not confirmed: not plugged in again within 2 s\n"), std::string::npos)
      << watch.Err();
  EXPECT_NE(watch.Out().find("3 flashed, 0 failed, 0 busy; 0 confirmed, 1 version mismatch, 2 not confirmed"),
            std::string::npos)
      << watch.Out();
  ASSERT_EQ(records.size(), 3u);
  std::map<std::string, json> byPort;
  for (const json& r : records) byPort[r["port"]] = r;
  EXPECT_EQ(byPort[same]["confirmation"], "version_mismatch");
  EXPECT_EQ(byPort[same]["versionAfter"], "V1.00");
  EXPECT_EQ(byPort[same]["matched"], false);
  EXPECT_EQ(byPort[gone]["confirmation"], "not_confirmed");
  EXPECT_EQ(byPort[gone]["versionAfter"], nullptr);
  EXPECT_EQ(byPort[gone]["matched"], nullptr);
  EXPECT_EQ(byPort[anonymous]["confirmation"], "not_confirmed");
  EXPECT_EQ(byPort[anonymous]["confirmationMessage"], "no USB serial number: it can't be confirmed");
  for (const std::string& node : {gone, anonymous}) {
    EXPECT_TRUE(rack.Device(node).WaitRecord(300).timedOut) << node << " was asked or flashed again";
  }
}

// Two units flashed at once and plugged in again in the other order: each is known by its own
// serial number and confirmed on its own record; --count counts the confirmed units.
TEST(FleetConfirm, TwoUnitsInterleaved) {
  const TempDir dir;
  const std::string file = dir.Write("fw.hex", MakeFleetFirmware().text);
  Rack rack;
  const std::string a = rack.Plug(Name(0), "SN-A", Updating("V2.00-A"));
  const std::string b = rack.Plug(Name(1), "SN-B", Updating("V2.00-B"));

  CliProcess watch({"flash", file, "--watch", "--confirm", "--count", "2", "--json"});
  rack.Device(a).WaitRecord();
  rack.Device(b).WaitRecord();
  rack.Event(a, "remove");
  rack.Event(b, "remove");
  rack.Event(b, "add");
  rack.Event(a, "add");
  EXPECT_EQ(watch.Finish(20000), 0) << watch.Out() << watch.Err();
  const std::vector<json> objects = JsonLines(watch.Out());
  ASSERT_EQ(objects.size(), 3u) << watch.Out();
  for (std::size_t i = 0; i < 2; ++i) {
    const json& unit = objects[i];
    const bool isA = unit["serial"] == "SN-A";
    EXPECT_EQ(unit["port"], isA ? a : b);
    EXPECT_EQ(unit["confirmation"], "confirmed") << unit;
    EXPECT_EQ(unit["versionAfter"], isA ? "V2.00-A" : "V2.00-B");
    EXPECT_FALSE(unit.contains("expected")) << "without --expect any answer confirms";
  }
  EXPECT_NE(objects[0]["serial"], objects[1]["serial"]);
  EXPECT_EQ(objects[2]["confirmed"], 2);
  EXPECT_EQ(objects[2]["succeeded"], 2);
}

// Ctrl-C while a unit is waited for: the watch ends at once, and the unit's record says it was not
// confirmed rather than being lost.
TEST(FleetConfirm, CtrlCWhileWaitingRecordsTheUnitAsNotConfirmed) {
  const TempDir dir;
  const std::string file = dir.Write("fw.hex", MakeFleetFirmware().text);
  const std::string log = dir.File("flash.log");
  Rack rack;
  const std::string node = rack.Plug(Name(0), "SN-A", Updating());

  CliProcess watch({"flash", file, "--watch", "--confirm", "--log", log});
  ASSERT_NE(watch.WaitFor(node + ": success", 20000), std::string::npos) << watch.Out() << watch.Err();
  rack.RemoveWithoutEvent(node);
  ASSERT_NE(watch.WaitFor(node + ": unplugged", 20000), std::string::npos) << watch.Out();
  watch.Signal(SIGINT);
  EXPECT_EQ(watch.Finish(20000), 3) << watch.Out() << watch.Err();
  EXPECT_NE(watch.Err().find(node + ": not confirmed: the run ended before it was plugged in again"), std::string::npos)
      << watch.Err();
  const std::vector<json> records = LogRecords(log, 1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["outcome"], "success");
  EXPECT_EQ(records[0]["confirmation"], "not_confirmed");
}

// The table's last drawing: the text after the last move back to its top, without the erasures.
std::string LastDrawing(const std::string& out) {
  const std::size_t up = out.rfind("A\r\x1b[2K");
  std::string text = out.substr(up == std::string::npos ? 0 : up + 1);
  for (std::size_t at = text.find("\r\x1b[2K"); at != std::string::npos; at = text.find("\r\x1b[2K", at)) {
    text.erase(at, 5);
  }
  return text;
}

// Four units on a terminal: two confirmed, one that came back with the version it had, one never
// plugged in again. The table shows each unit's state to the end; the log has one record each.
TEST(FleetConfirm, FourUnitsOnTheTable) {
  const TempDir dir;
  const std::string file = dir.Write("fw.hex", MakeFleetFirmware().text);
  const std::string log = dir.File("flash.log");
  Rack rack;
  const std::string ok1 = rack.Plug(Name(0), "SN-0", Updating());
  const std::string ok2 = rack.Plug(Name(1), "SN-1", Updating());
  const std::string same = rack.Plug(Name(2), "SN-2");
  const std::string never = rack.Plug(Name(3), "SN-3", Updating());

  CliProcess watch({"flash", file, "--watch", "--confirm", "--expect", "V2.00", "--confirm-within", "3", "--log", log,
                    "--station", "line 1"},
                   true, 120);
  for (const std::string& node : {ok1, ok2, same, never}) rack.Device(node).WaitRecord();
  ASSERT_NE(watch.WaitFor("flashed, plug it in again", 20000), std::string::npos) << watch.Out();
  for (const std::string& node : {same, ok1, ok2}) rack.Replug(node);
  const std::vector<json> records = LogRecords(log, 4);
  watch.Signal(SIGINT);
  EXPECT_EQ(watch.Finish(20000), 5) << watch.Out() << watch.Err();

  const std::string table = LastDrawing(watch.Out());
  const std::vector<std::string> rows = Lines(table);
  ASSERT_GE(rows.size(), 6u) << table;
  const std::vector<std::pair<std::string, std::string>> expected = {
      {ok1, "confirmed: Tavo OCD F/W V2.00"},
      {ok2, "confirmed: Tavo OCD F/W V2.00"},
      {same, "mismatch: Tavo OCD F/W V1.00"},
      {never, "not confirmed: not plugged in again within 3 s"},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(rows[i + 1].rfind(expected[i].first, 0), 0u) << table;
    EXPECT_NE(rows[i + 1].find(expected[i].second), std::string::npos) << table;
  }
  EXPECT_NE(table.find("4 flashed, 0 failed, 0 busy; 2 confirmed, 1 version mismatch, 1 not confirmed"),
            std::string::npos)
      << table;
  ASSERT_EQ(records.size(), 4u);
  std::map<std::string, std::string> confirmations;
  for (const json& r : records) confirmations[r["serial"]] = r["confirmation"];
  EXPECT_EQ(
      confirmations,
      (std::map<std::string, std::string>{
          {"SN-0", "confirmed"}, {"SN-1", "confirmed"}, {"SN-2", "version_mismatch"}, {"SN-3", "not_confirmed"}}));
  // What the line sees, for whoever reads the test's output.
  std::cout << table << ReadWholeFile(log);
}

// version --all --expect: each answer compared; a mismatch is said after its line and makes the run
// exit with 5; the JSON names each adapter's outcome and the summary's.
TEST(FleetConfirm, VersionOfEveryAdapterAgainstTheVersionExpected) {
  Rack rack;
  devsim::Config updated;
  updated.version = "V2.00";
  const std::string old = rack.Plug(Name(0), "SN-OLD");
  const std::string current = rack.Plug(Name(1), "SN-NEW", updated);

  const CliResult plain = RunCliToEnd({"version", "--all", "--expect", "V2.00"});
  EXPECT_EQ(plain.exitCode, 5) << plain.err;
  EXPECT_EQ(plain.out, old + ": Tavo OCD F/W V1.00\n" + current + ": Tavo OCD F/W V2.00\n");
  EXPECT_EQ(plain.err, old + ": the adapter runs another firmware version (expected V2.00)\n");

  const CliResult run = RunCliToEnd({"version", "--all", "--expect", "V2.00", "--json"});
  EXPECT_EQ(run.exitCode, 5);
  const std::vector<json> objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), 3u) << run.out;
  EXPECT_EQ(objects[0]["outcome"], "version_mismatch");
  EXPECT_EQ(objects[0]["matched"], false);
  EXPECT_EQ(objects[1]["outcome"], "success");
  EXPECT_EQ(objects[1]["matched"], true);
  EXPECT_EQ(objects[2]["outcome"], "version_mismatch");
  EXPECT_EQ(objects[2]["exitCode"], 5);
}

}  // namespace
