// The watch's state machine over a fake port monitor and a fake adapter list: each adapter is a
// simulated one on a pseudo-terminal, reached through a link that plugging in makes and unplugging
// removes, so a port comes back under the same name.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/device_port.h"
#include "device/watch.h"
#include "devsim/pty_device.h"
#include "fleet_image.h"
#include "hexfile/firmware_image.h"
#include "platform/port_monitor.h"
#include "support/recording_box.h"
#include "support/temp_dir.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

using devsim::Fault;
using devsim::Point;
using devsim::Reply;

class FakeMonitor : public PortMonitor {
 public:
  bool Wait(int timeoutMs, std::vector<PortChange>& changes) override {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return failed_ || !queue_.empty(); });
    if (failed_) return false;
    changes.insert(changes.end(), queue_.begin(), queue_.end());
    queue_.clear();
    return true;
  }
  void Tell(bool added, const std::string& node) {
    const std::lock_guard lock(mutex_);
    queue_.push_back(PortChange{added, node});
    cv_.notify_all();
  }
  void Fail() {
    const std::lock_guard lock(mutex_);
    failed_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<PortChange> queue_;
  bool failed_ = false;
};

class FakeList : public AdapterList {
 public:
  bool List(std::vector<SerialDevice>& adapters, std::string& message) override {
    const std::lock_guard lock(mutex_);
    if (!answers_) {
      message = "Setup error";
      return false;
    }
    for (const auto& [path, serial] : present_) {
      SerialDevice adapter{byInterface ? NameOf(path) : path, "1234", "5678", serial};
      if (byInterface) adapter.interfacePath = path;
      adapters.push_back(std::move(adapter));
    }
    return true;
  }
  // As a Windows adapter that goes by its COM port's name and opens by its interface: the
  // name opens nothing, the link is the interface.
  static std::string NameOf(const std::string& path) {
    return "COM:" + std::filesystem::path(path).filename().string();
  }
  bool byInterface = false;
  void Show(const std::string& path, bool shown, const std::string& serial = {}) {
    const std::lock_guard lock(mutex_);
    if (shown) {
      present_[path] = serial.empty() ? "SN-" + std::filesystem::path(path).filename().string() : serial;
    } else {
      present_.erase(path);
    }
  }
  void Refuse() {
    const std::lock_guard lock(mutex_);
    answers_ = false;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> present_;
  bool answers_ = true;
};

// What the watch told, in order; waits for a number of results.
class Recorder : public IWatchObserver {
 public:
  std::size_t Row(const SerialDevice& adapter) override {
    const std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (rows_[i] == adapter.path) return i;
    }
    rows_.push_back(adapter.path);
    return rows_.size() - 1;
  }
  void Unplugged(std::size_t row) override {
    const std::lock_guard lock(mutex_);
    unplugged_.push_back(rows_.at(row));
  }
  void Finished(std::size_t index, const AdapterReport& report) override {
    const std::lock_guard lock(mutex_);
    EXPECT_EQ(rows_.at(index), report.adapter.path) << "reported on its own row";
    reports_.push_back(report);
    cv_.notify_all();
  }
  void CannotConfirm(std::size_t row, NotConfirmedReason reason) override {
    const std::lock_guard lock(mutex_);
    cannot_.emplace_back(row, reason);
  }
  void Returned(std::size_t row, const SerialDevice& adapter) override {
    const std::lock_guard lock(mutex_);
    returned_.emplace_back(row, adapter.path);
  }
  void Confirmed(std::size_t row, const AdapterReport& report) override {
    const std::lock_guard lock(mutex_);
    confirmed_.emplace_back(row, report);
    cv_.notify_all();
  }
  void Note(const std::string& text) override {
    const std::lock_guard lock(mutex_);
    notes_.push_back(text);
    cv_.notify_all();
  }
  bool WaitNotes(std::size_t n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return notes_.size() >= n; });
  }
  std::vector<std::string> Notes() {
    const std::lock_guard lock(mutex_);
    return notes_;
  }
  bool WaitConfirmed(std::size_t n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return confirmed_.size() >= n; });
  }
  std::vector<std::pair<std::size_t, AdapterReport>> ConfirmReports() {
    const std::lock_guard lock(mutex_);
    return confirmed_;
  }
  std::vector<std::pair<std::size_t, NotConfirmedReason>> Unconfirmable() {
    const std::lock_guard lock(mutex_);
    return cannot_;
  }
  std::vector<std::pair<std::size_t, std::string>> ReturnedPorts() {
    const std::lock_guard lock(mutex_);
    return returned_;
  }
  bool WaitResults(std::size_t n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return reports_.size() >= n; });
  }
  std::vector<AdapterReport> Reports() {
    const std::lock_guard lock(mutex_);
    return reports_;
  }
  std::vector<std::string> UnpluggedPorts() {
    const std::lock_guard lock(mutex_);
    return unplugged_;
  }
  std::size_t Rows() {
    const std::lock_guard lock(mutex_);
    return rows_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> rows_;
  std::vector<std::string> unplugged_;
  std::vector<AdapterReport> reports_;
  std::vector<std::pair<std::size_t, NotConfirmedReason>> cannot_;
  std::vector<std::pair<std::size_t, std::string>> returned_;
  std::vector<std::pair<std::size_t, AdapterReport>> confirmed_;
  std::vector<std::string> notes_;
};

// Simulated adapters, each plugged in as a link in a folder of its own.
class Bench {
 public:
  Bench() {
    RecordingBox box;
    if (LoadFirmwareImage(dir_.Write("fw.hex", firmware_.text), image_, box) != LoadError::None)
      image_.buffer = nullptr;
  }
  ~Bench() { ReleaseImageBuffer(image_); }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  // A new adapter, not plugged in yet; its port's name.
  std::string Add(const std::string& name, devsim::Config config = {}) {
    devices_[dir_.File(name)] = std::make_unique<devsim::PtyDevice>(std::move(config));
    return dir_.File(name);
  }
  devsim::PtyDevice& Device(const std::string& port) { return *devices_.at(port); }
  // The link alone (the list and the monitor say nothing yet).
  void Link(const std::string& port) { std::filesystem::create_symlink(Device(port).SlavePath(), port); }
  void Plug(const std::string& port, const std::string& serial = {}) {
    Link(port);
    list.Show(port, true, serial);
    monitor.Tell(true, list.byInterface ? FakeList::NameOf(port) : port);
  }
  void Unplug(const std::string& port) {
    std::filesystem::remove(port);
    list.Show(port, false);
    monitor.Tell(false, list.byInterface ? FakeList::NameOf(port) : port);
  }

  // Runs the watch on a thread of its own until Stop.
  void Start(std::size_t count = 0, const WatchOptions& confirm = {}) {
    options_.confirm = confirm.confirm;
    options_.expected = confirm.expected;
    options_.confirmWithin = confirm.confirmWithin;
    options_.bySerial = confirm.bySerial;
    options_.count = count;
    options_.cancel = &cancel_;
    options_.waitMs = 20;
    options_.relistEvery = std::chrono::milliseconds(50);  // relists often: none may flash an adapter twice
    thread_ = std::jthread([this] { result_ = WatchAndFlash(image_, monitor, list, recorder, options_); });
  }
  WatchResult Stop() {
    cancel_ = true;
    thread_.join();
    return result_;
  }
  WatchResult Join() {
    thread_.join();
    return result_;
  }
  const std::vector<std::uint8_t>& First16k() const { return firmware_.first16k; }

  FakeMonitor monitor;
  FakeList list;
  Recorder recorder;

 private:
  TempDir dir_;
  FleetFirmware firmware_ = MakeFleetFirmware();
  FirmwareImage image_{};
  std::map<std::string, std::unique_ptr<devsim::PtyDevice>> devices_;
  std::atomic<bool> cancel_{false};
  WatchOptions options_;
  WatchResult result_;
  std::jthread thread_;
};

std::vector<DownloadOutcome> OutcomesOf(const std::vector<AdapterReport>& reports, const std::string& port) {
  std::vector<DownloadOutcome> outcomes;
  for (const AdapterReport& r : reports) {
    if (r.adapter.path == port) outcomes.push_back(r.outcome);
  }
  return outcomes;
}

// Flashed once while it stays plugged in, however often the adapters are listed; a failed one
// is tried again once it has been unplugged and plugged in again, on its own row.
TEST(Watch, FlashesEachAdapterOnceWhilePluggedAndRetriesAFailedOneAfterAReplug) {
  Bench bench;
  devsim::Config refusing;
  refusing.faults[Point::SelfStartAck()] = Fault{Reply::Refuse, 0x01, 0, 0};
  refusing.stopGraceMs = 300;
  const std::string a = bench.Add("a");
  const std::string b = bench.Add("b", refusing);
  const std::string c = bench.Add("c");
  bench.Plug(a);
  bench.Plug(b);
  bench.Start();
  ASSERT_TRUE(bench.recorder.WaitResults(2));
  EXPECT_EQ(bench.Device(a).WaitRecord().image, bench.First16k());
  bench.Device(b).WaitRecord();

  bench.Plug(c);
  ASSERT_TRUE(bench.recorder.WaitResults(3));
  bench.Device(b).Reset({});
  bench.Unplug(b);
  bench.Plug(b);
  ASSERT_TRUE(bench.recorder.WaitResults(4));
  EXPECT_EQ(bench.Device(b).WaitRecord().image, bench.First16k());
  EXPECT_EQ(bench.Stop().end, WatchEnd::Cancelled);

  const std::vector<AdapterReport> reports = bench.recorder.Reports();
  EXPECT_EQ(reports.size(), 4u) << "no adapter flashed twice while plugged in";
  EXPECT_EQ(OutcomesOf(reports, a), std::vector{DownloadOutcome::Success});
  EXPECT_EQ(OutcomesOf(reports, b), (std::vector{DownloadOutcome::SelfStartFailed, DownloadOutcome::Success}));
  EXPECT_EQ(OutcomesOf(reports, c), std::vector{DownloadOutcome::Success});
  EXPECT_EQ(bench.recorder.UnpluggedPorts(), std::vector{b});
  EXPECT_EQ(bench.recorder.Rows(), 3u) << "a port that comes back has its own row again";
}

// One that went before its claim, or that another program held, is tried again when it comes
// back; the count ends the watch once it is reached, the transfers under way let end.
TEST(Watch, GoneOrBusyAdaptersAreTriedAgainAndTheCountEndsTheWatch) {
  Bench bench;
  const std::string gone = bench.Add("gone");
  const std::string held = bench.Add("held");
  bench.list.Show(gone, true);  // listed, but its port is not there yet
  bench.Link(held);
  bench.list.Show(held, true);
  RecordingBox box;
  auto other = std::make_unique<DevicePort>(box);
  ASSERT_EQ(other->OpenPortPath(held), OpenError::None);
  bench.Start(2);
  ASSERT_TRUE(bench.recorder.WaitResults(2));
  {
    const std::vector<AdapterReport> first = bench.recorder.Reports();
    for (const AdapterReport& r : first) {
      EXPECT_EQ(r.openError, r.adapter.path == held ? OpenError::Busy : OpenError::Gone) << r.adapter.path;
    }
  }
  other.reset();
  bench.Unplug(held);
  bench.Plug(held);
  bench.Plug(gone);  // the link appears now
  EXPECT_EQ(bench.Join().end, WatchEnd::CountReached);
  const std::vector<AdapterReport> reports = bench.recorder.Reports();
  EXPECT_EQ(OutcomesOf(reports, held).back(), DownloadOutcome::Success);
  EXPECT_EQ(OutcomesOf(reports, gone).back(), DownloadOutcome::Success);
}

// An adapter that runs V2.00 once flashed, one that runs it already, and a watch that
// confirms V2.00 within 20 s.
devsim::Config Updating() {
  devsim::Config config;
  config.versionAfterDownload = "V2.00";
  return config;
}
devsim::Config Updated() {
  devsim::Config config = Updating();
  config.version = "V2.00";
  return config;
}
WatchOptions ConfirmingV200() {
  WatchOptions confirm;
  confirm.confirm = true;
  confirm.expected = "V2.00";
  confirm.confirmWithin = std::chrono::seconds(20);
  return confirm;
}

// Confirming: a flashed unit is known again by its USB serial number on whatever port it comes
// back, and asked its version instead of being flashed again; two units of one serial number are
// neither guessed; the watch's end ends the wait for the others. A serial number is read as
// --serial reads it: the case of its letters aside.
TEST(Watch, ConfirmsEachUnitByItsSerialNumberWhereverItComesBack) {
  Bench bench;
  const devsim::Config updating = Updating();
  const std::string a = bench.Add("a", updating);
  const std::string moved = bench.Add("moved");  // a's port after the replug: another node
  const std::string twin1 = bench.Add("twin1", updating);
  const std::string twin2 = bench.Add("twin2", updating);
  const std::string late = bench.Add("late", updating);
  bench.Plug(a, "SN-A");
  bench.Plug(late, "SN-LATE");
  bench.Start(0, ConfirmingV200());
  ASSERT_TRUE(bench.recorder.WaitResults(2));
  const devsim::Config flashed = Updated();
  bench.Device(moved).Reset(flashed);  // what a runs now, on its new node
  bench.Plug(twin1, "SN-TWIN");
  bench.Plug(twin2, "sn-twin");
  ASSERT_TRUE(bench.recorder.WaitResults(4));
  // The twins given up; a, still plugged in, not asked while it stays.
  ASSERT_TRUE(bench.recorder.WaitConfirmed(2));
  EXPECT_TRUE(bench.recorder.ReturnedPorts().empty());
  bench.Unplug(a);
  bench.Plug(moved, "sn-a");
  ASSERT_TRUE(bench.recorder.WaitConfirmed(3));
  EXPECT_EQ(bench.Stop().end, WatchEnd::Cancelled);

  const std::vector<AdapterReport> reports = bench.recorder.Reports();
  EXPECT_EQ(reports.size(), 4u) << "the unit that came back was not flashed again";
  EXPECT_EQ(bench.recorder.ReturnedPorts(), (std::vector<std::pair<std::size_t, std::string>>{{0, moved}}));
  std::map<std::string, std::pair<ConfirmOutcome, NotConfirmedReason>> ends;
  for (const auto& [row, report] : bench.recorder.ConfirmReports()) {
    const Confirmation& confirmation = report.confirmation.value();
    const std::string& port = confirmation.asked ? confirmation.returnedOn.path : report.adapter.path;
    ends[port] = {confirmation.outcome, confirmation.reason};
    EXPECT_EQ(report.outcome, DownloadOutcome::Success) << "the flash's own report, completed";
    if (port == moved) {
      EXPECT_EQ(report.adapter.path, a);
      EXPECT_EQ(row, 0u) << "confirmed on its flash's row";
      EXPECT_EQ(report.matched, true);
      EXPECT_EQ(confirmation.versionAfter.versionText, "V2.00");
    }
  }
  using R = NotConfirmedReason;
  const auto not_ = ConfirmOutcome::NotConfirmed;
  EXPECT_EQ(ends, (std::map<std::string, std::pair<ConfirmOutcome, R>>{{moved, {ConfirmOutcome::Confirmed, R::None}},
                                                                       {late, {not_, R::Ended}},
                                                                       {twin1, {not_, R::SharedSerial}},
                                                                       {twin2, {not_, R::SharedSerial}}}));
  EXPECT_EQ(bench.recorder.Unconfirmable().size(), 1u) << "the second twin is told before its flash";
}

// An adapter named otherwise than the path that opens it is flashed, asked after its return and
// confirmed through that path, and told by its name.
TEST(Watch, ConfirmsAnAdapterThroughItsInterfaceUnderItsName) {
  Bench bench;
  bench.list.byInterface = true;
  const devsim::Config updating = Updating();
  const std::string a = bench.Add("a", updating);
  const std::string moved = bench.Add("moved");
  bench.Plug(a, "SN-A");
  bench.Start(0, ConfirmingV200());
  ASSERT_TRUE(bench.recorder.WaitResults(1));
  const devsim::Config flashed = Updated();
  bench.Device(moved).Reset(flashed);
  bench.Unplug(a);
  bench.Plug(moved, "SN-A");
  ASSERT_TRUE(bench.recorder.WaitConfirmed(1));
  EXPECT_EQ(bench.Stop().end, WatchEnd::Cancelled);

  const std::vector<AdapterReport> reports = bench.recorder.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].adapter.path, "COM:a");
  EXPECT_EQ(reports[0].outcome, DownloadOutcome::Success);
  const auto confirmed = bench.recorder.ConfirmReports();
  ASSERT_EQ(confirmed.size(), 1u);
  const Confirmation& confirmation = confirmed[0].second.confirmation.value();
  EXPECT_EQ(confirmation.outcome, ConfirmOutcome::Confirmed);
  EXPECT_EQ(confirmation.returnedOn.path, "COM:moved");
  EXPECT_EQ(confirmation.versionAfter.versionText, "V2.00");
}

// By serial number, with confirm: twins that come together are passed over until one is left
// alone, which is then flashed; a twin beside a unit already flashed is not, and that unit, which
// nobody can tell from its twin any more, is given up rather than guessed.
TEST(Watch, BySerialNumberTwinsAreFlashedOnceAndGivenUp) {
  Bench bench;
  const std::string x1 = bench.Add("x1");
  const std::string x2 = bench.Add("x2");
  const std::string y1 = bench.Add("y1");
  const std::string y2 = bench.Add("y2");
  bench.Plug(y1, "SN-Y");
  bench.Plug(y2, "SN-Y");
  WatchOptions options;
  options.bySerial = true;
  options.confirm = true;
  options.confirmWithin = std::chrono::seconds(20);
  bench.Start(0, options);
  ASSERT_TRUE(bench.recorder.WaitNotes(1));
  bench.Plug(x1, "SN-X");
  ASSERT_TRUE(bench.recorder.WaitResults(1));
  bench.Plug(x2, "SN-X");
  ASSERT_TRUE(bench.recorder.WaitConfirmed(1)) << "given up at once";
  bench.Unplug(y2);
  ASSERT_TRUE(bench.recorder.WaitResults(2));
  bench.Unplug(x1);  // its twin stays, and is not flashed
  EXPECT_TRUE(bench.Device(x2).WaitRecord(500).timedOut);
  EXPECT_TRUE(bench.Device(y2).WaitRecord(10).timedOut);
  EXPECT_EQ(bench.Stop().end, WatchEnd::Cancelled);

  const std::vector<AdapterReport> reports = bench.recorder.Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].adapter.path, x1);
  EXPECT_EQ(reports[1].adapter.path, y1) << "the one left alone";
  const auto confirmed = bench.recorder.ConfirmReports();
  ASSERT_EQ(confirmed.size(), 2u);
  EXPECT_EQ(confirmed[0].second.adapter.path, x1);
  EXPECT_EQ(confirmed[0].second.confirmation->reason, NotConfirmedReason::SharedSerial);
  EXPECT_EQ(confirmed[1].second.confirmation->reason, NotConfirmedReason::SharedSerial) << "y was seen on twins";
  EXPECT_EQ(bench.recorder.UnpluggedPorts(), std::vector{x1}) << "a twin passed over has no row to unplug";
  const std::vector<std::string> notes = bench.recorder.Notes();
  ASSERT_GE(notes.size(), 2u);
  EXPECT_EQ(notes[0], "USB serial number SN-Y is shared by " + y1 + " and " + y2 + ": flashing none of them");
  // x1's worker may not have ended quite yet: "is flashed to its end" then, "was flashed" after.
  const std::string x = "USB serial number SN-X is shared by " + x1 + " and " + x2 + ": " + x1 + ", plugged in first, ";
  EXPECT_EQ(notes[1].rfind(x, 0), 0u) << notes[1];
  EXPECT_NE(notes[1].find("; flashing none of the others\nUSB serial number SN-Y is shared by " + y1 + " and " + y2 +
                          ": flashing none of them"),
            std::string::npos)
      << notes[1];
}

TEST(Watch, EndsWhenTheMonitorFailsOrTheListCanNeverBeHad) {
  {
    Bench bench;
    bench.Start();
    bench.monitor.Fail();
    EXPECT_EQ(bench.Join().end, WatchEnd::MonitorFailed);
  }
  Bench bench;
  bench.list.Refuse();
  bench.Start();
  const WatchResult result = bench.Join();
  EXPECT_EQ(result.end, WatchEnd::ListFailed);
  EXPECT_EQ(result.message, "Setup error");
}

}  // namespace
