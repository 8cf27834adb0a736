/*
 * Runs FlashFleet over simulated adapters on pseudo-terminals and checks it from both ends: the
 * reports and observer calls on the host side, and the record each device kept of what reached it.
 * Each test loads the firmware, builds a bench whose devices and adapters share one index, and
 * lets FlashFleet return before it compares the two sides. The result also holds the ports of the
 * flashed adapters, so what a test sees of a port depends on whether that result has been cleared
 * yet.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/fleet.h"
#include "devsim/pty_device.h"
#include "fleet_image.h"
#include "hexfile/firmware_image.h"
#include "support/recording_box.h"
#include "support/temp_dir.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

using devsim::Fault;
using devsim::Point;
using devsim::Reply;

// The test firmware, loaded as the CLI loads it.
class LoadedImage {
 public:
  LoadedImage() : firmware_(MakeFleetFirmware()) {
    RecordingBox box;
    if (LoadFirmwareImage(dir_.Write("fw.hex", firmware_.text), image_, box) != LoadError::None) {
      // A constructor can neither return an error nor use ASSERT, so a failed load leaves a null
      // buffer, which each test asserts against before it flashes.
      image_.buffer = nullptr;
    }
  }
  ~LoadedImage() { ReleaseImageBuffer(image_); }
  // The destructor releases the buffer, so a copy would bring a second release of it.
  LoadedImage(const LoadedImage&) = delete;
  LoadedImage& operator=(const LoadedImage&) = delete;
  const FirmwareImage& Image() const { return image_; }
  const std::vector<std::uint8_t>& First16k() const { return firmware_.first16k; }

 private:
  TempDir dir_;
  FleetFirmware firmware_;
  FirmwareImage image_{};
};

// Checks that each adapter's calls come in order and counts them; called from the workers at once.
class OrderObserver : public IFleetObserver {
 public:
  explicit OrderObserver(std::size_t n) : state_(n) {}
  void Claimed(std::size_t index) override {
    const std::lock_guard lock(mutex_);
    // Only an untouched adapter may be claimed. The checked at() comes first, so a bad index
    // throws before the plain [] below can write out of range. Errors are gathered here and read
    // by the test once the run is over.
    if (state_.at(index) != 0) errors_.push_back("claimed twice or after its end: " + std::to_string(index));
    state_[index] = 1;
  }
  void Progress(std::size_t index, const DownloadProgress& progress) override {
    const std::lock_guard lock(mutex_);
    if (state_.at(index) != 1) errors_.push_back("progress outside a claim: " + std::to_string(index));
    if (progress.bytesSent > kDownloadTotalBytes) errors_.push_back("too many bytes");
  }
  void Finished(std::size_t index, const AdapterReport& /*report*/) override {
    const std::lock_guard lock(mutex_);
    // Reached from 0 as well as from 1, so an adapter that ends without ever being claimed is no
    // error; only a second end is.
    if (state_.at(index) == 2) errors_.push_back("finished twice: " + std::to_string(index));
    state_[index] = 2;
    // Counts a repeated end too, so the total proves one end per adapter only together with an
    // empty error list.
    ++finished_;
  }
  std::vector<std::string> Errors() const {
    const std::lock_guard lock(mutex_);
    return errors_;
  }
  std::size_t FinishedCount() const {
    const std::lock_guard lock(mutex_);
    return finished_;
  }

 private:
  // Mutable so that the const readers can lock it too.
  mutable std::mutex mutex_;
  std::vector<int> state_;  // 0 untouched, 1 claimed, 2 finished
  std::vector<std::string> errors_;
  std::size_t finished_ = 0;
};

// Simulated devices and the adapter entries that lead to them, in parallel: adapters[i] opens the
// pseudo-terminal of devices[i]. The devices must outlive the run, so a test keeps its bench until
// the end.
struct Bench {
  std::vector<std::unique_ptr<devsim::PtyDevice>> devices;
  std::vector<SerialDevice> adapters;
};

Bench MakeBench(const std::vector<devsim::Config>& configs) {
  Bench bench;
  for (const devsim::Config& config : configs) {
    bench.devices.push_back(std::make_unique<devsim::PtyDevice>(config));
    // The size is read after the push, so serial numbers start at SN1 for index 0.
    bench.adapters.push_back(
        SerialDevice{bench.devices.back()->SlavePath(), "1234", "5678", "SN" + std::to_string(bench.devices.size())});
  }
  return bench;
}

// Tells whether a port is held by trying to open it through a second DevicePort. Only Busy counts
// as held; another open error gives false, just as a successful open does.
bool HeldElsewhere(const std::string& path) {
  RecordingBox box;
  DevicePort port(box);
  return port.OpenPortPath(path) == OpenError::Busy;
}

TEST(Fleet, FlashesEveryAdapterWithTheFirst16KbAndKeepsThemHeld) {
  const LoadedImage loaded;
  ASSERT_NE(loaded.Image().buffer, nullptr);
  constexpr std::size_t kAdapters = 6;
  Bench bench = MakeBench(std::vector<devsim::Config>(kAdapters));
  OrderObserver observer(kAdapters);

  FleetResult result = FlashFleet(loaded.Image(), bench.adapters, observer);

  // The message is evaluated only when the check fails, so front() is never called on an empty
  // list.
  EXPECT_TRUE(observer.Errors().empty()) << observer.Errors().front();
  EXPECT_EQ(observer.FinishedCount(), kAdapters);
  ASSERT_EQ(result.reports.size(), kAdapters);
  EXPECT_EQ(result.held.size(), kAdapters);
  for (std::size_t i = 0; i < kAdapters; ++i) {
    SCOPED_TRACE(bench.adapters[i].path);
    const AdapterReport& report = result.reports[i];
    EXPECT_EQ(report.adapter.path, bench.adapters[i].path);
    EXPECT_EQ(report.adapter.serial, bench.adapters[i].serial);
    EXPECT_EQ(report.outcome, DownloadOutcome::Success);
    EXPECT_EQ(report.openError, OpenError::None);
    EXPECT_EQ(report.bytesSent, kDownloadTotalBytes);
    EXPECT_EQ(report.message, "success\nPlease exit this program and remove a USB cable.");
    EXPECT_TRUE(HeldElsewhere(bench.adapters[i].path)) << "a flashed adapter stays held";
    const devsim::Record record = bench.devices[i]->WaitRecord();
    EXPECT_TRUE(record.Clean()) << devsim::Summary(record);
    EXPECT_EQ(record.image, loaded.First16k());
  }
  result.held.clear();
  EXPECT_FALSE(HeldElsewhere(bench.adapters[0].path)) << "released with its holder";
}

// One bad adapter fails alone, with its own phase and message; the others succeed.
TEST(Fleet, OneFaultyAdapterFailsAlone) {
  struct Row {
    const char* name;
    Point point;
    Reply reply;
    DownloadOutcome outcome;
    DownloadPhase phase;
    const char* message;
  };
  const std::vector<Row> rows = {
      {"refusing", Point::SelfStartAck(), Reply::Refuse, DownloadOutcome::SelfStartFailed, DownloadPhase::SelfStart,
       "send self start cmd error."},
      {"silent", Point::SelfProgramAck(4), Reply::Silence, DownloadOutcome::SelfProgramFailed,
       DownloadPhase::SelfProgram, "download self program error."},
      {"hanging up", Point::ImageAck(100), Reply::HangUp, DownloadOutcome::ImageDataFailed, DownloadPhase::ImageData,
       "download hex data error."},
  };
  const LoadedImage loaded;
  ASSERT_NE(loaded.Image().buffer, nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<devsim::Config> configs(4);
    // Only index 2 gets the fault, so there are working adapters on both sides of it in the list.
    configs[2].faults[row.point] = Fault{row.reply, 0x01, 0, 0};
    configs[2].stopGraceMs = 300;
    Bench bench = MakeBench(configs);
    OrderObserver observer(configs.size());
    const FleetResult result = FlashFleet(loaded.Image(), bench.adapters, observer);
    EXPECT_TRUE(observer.Errors().empty());
    for (std::size_t i = 0; i < configs.size(); ++i) {
      const AdapterReport& report = result.reports[i];
      if (i != 2) {
        EXPECT_EQ(report.outcome, DownloadOutcome::Success) << i;
        EXPECT_EQ(bench.devices[i]->WaitRecord().image, loaded.First16k()) << i;
        continue;
      }
      EXPECT_EQ(report.outcome, row.outcome);
      EXPECT_EQ(report.phase, row.phase);
      EXPECT_EQ(report.message, row.message);
      // Each fault comes before the transfer is complete. In pieces of 64 bytes, 16 KB makes 256,
      // so the hang-up at image piece 100 falls part way.
      EXPECT_LT(report.bytesSent, kDownloadTotalBytes);
      const devsim::Record record = bench.devices[i]->WaitRecord();
      EXPECT_TRUE(record.violations.empty()) << devsim::Summary(record);
    }
  }
}

// Two runs over the same adapters at once (as two programs would be): each
// adapter is flashed exactly once between them, the losers of a claim report
// it busy and move on.
TEST(Fleet, TwoRunsAtOnceFlashEachAdapterOnce) {
  const LoadedImage loaded;
  ASSERT_NE(loaded.Image().buffer, nullptr);
  constexpr std::size_t kAdapters = 8;
  Bench bench = MakeBench(std::vector<devsim::Config>(kAdapters));
  OrderObserver first(kAdapters);
  OrderObserver second(kAdapters);
  std::vector<SerialDevice> reversed(bench.adapters.rbegin(), bench.adapters.rend());

  FleetResult a;
  FleetResult b;
  {
    // The threads write a and b by reference, and jthread joins when the block closes, so both
    // results are complete before the loop below reads them.
    std::jthread one([&] { a = FlashFleet(loaded.Image(), bench.adapters, first); });
    std::jthread two([&] { b = FlashFleet(loaded.Image(), reversed, second); });
  }
  for (std::size_t i = 0; i < kAdapters; ++i) {
    SCOPED_TRACE(bench.adapters[i].path);
    const AdapterReport& mine = a.reports[i];
    // The second run had the list reversed, so its report for the same adapter sits at the
    // mirrored index: with 8 adapters, 0 pairs with 7 and 2 with 5.
    const AdapterReport& theirs = b.reports[kAdapters - 1 - i];
    const int flashed = (mine.outcome == DownloadOutcome::Success) + (theirs.outcome == DownloadOutcome::Success);
    EXPECT_EQ(flashed, 1);
    EXPECT_TRUE(mine.Busy() || theirs.Busy());
    const devsim::Record record = bench.devices[i]->WaitRecord();
    EXPECT_TRUE(record.Clean()) << devsim::Summary(record);
    // The first session's record was taken above, so this waits 300 ms for another one, and timing
    // out is the result wanted.
    EXPECT_EQ(bench.devices[i]->WaitRecord(300).timedOut, true) << "a second session";
  }
  EXPECT_EQ(a.held.size() + b.held.size(), kAdapters);
}

// The cancel flag stops every transfer before its next piece: "interrupted",
// never a success, and nothing sent after the stop.
TEST(Fleet, CancelInterruptsTransfersUnderWay) {
  const LoadedImage loaded;
  ASSERT_NE(loaded.Image().buffer, nullptr);
  std::vector<devsim::Config> configs(3);
  for (devsim::Config& config : configs) config.latencyMs = 5;  // long enough to stop part way
  Bench bench = MakeBench(configs);
  std::atomic<bool> cancel{false};

  class CancelAtImage : public IFleetObserver {
   public:
    explicit CancelAtImage(std::atomic<bool>& cancel) : cancel_(cancel) {}
    void Progress(std::size_t, const DownloadProgress& progress) override {
      // Called from the workers, hence the atomic flag. The first adapter to reach its image data
      // stops them all, so the others may be interrupted in an earlier phase; the checks below
      // therefore ask for no particular phase.
      if (progress.phase == DownloadPhase::ImageData) cancel_ = true;
    }
    void Finished(std::size_t, const AdapterReport&) override {}

   private:
    std::atomic<bool>& cancel_;
  } observer(cancel);

  FleetResult result = FlashFleet(loaded.Image(), bench.adapters, observer, &cancel);
  result.held.clear();  // the sessions end when the host lets go
  for (std::size_t i = 0; i < configs.size(); ++i) {
    const AdapterReport& report = result.reports[i];
    EXPECT_EQ(report.outcome, DownloadOutcome::Interrupted) << i;
    EXPECT_EQ(report.message, "interrupted");
    EXPECT_LT(report.bytesSent, kDownloadTotalBytes);
  }
  for (std::size_t i = 0; i < configs.size(); ++i) {
    const devsim::Record record = bench.devices[i]->WaitRecord();
    EXPECT_FALSE(record.downloadComplete) << devsim::Summary(record);
    EXPECT_EQ(record.bytesReceived, result.reports[i].bytesSent) << "nothing sent after the stop";
    // Also true for an empty list, so an adapter stopped before its first piece passes.
    EXPECT_TRUE(std::all_of(record.chunkSizes.begin(), record.chunkSizes.end(), [](std::size_t n) { return n == 64; }))
        << "stopped between pieces, never inside one";
  }
}

}  // namespace
