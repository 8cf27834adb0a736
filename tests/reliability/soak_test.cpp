// Many operations in one process, as the window runs them, each with a new port over a new
// pseudo-terminal and a random fault: every one ends in its one message, and the process keeps
// no descriptor from any of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

#include "device/device_port.h"
#include "device/download.h"
#include "device/version_query.h"
#include "devsim/pty_device.h"
#include "support.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

using devsim::Fault;
using devsim::Point;
using devsim::Reply;

constexpr int kOperations = 200;  // half downloads, half queries, alternating
constexpr int kWarmUp = 4;        // lazily opened descriptors settle in the first few

// A fault chosen so that time-outs stay rare: hang-ups, refusals and garbage end at once, and
// every 50th operation is a download whose adapter goes silent (one read time-out).
devsim::Config RandomConfig(std::mt19937& random, int operation) {
  const bool download = operation % 2 == 0;
  devsim::Config config;
  config.seed = random();
  if (operation % 50 == 10) {
    config.faults[Point::ImageAck(static_cast<int>(random() % 256))].reply = Reply::Silence;
    return config;
  }
  const int roll = static_cast<int>(random() % 100);
  if (roll < 40) return config;  // a clean run
  Point point;
  if (download) {
    switch (random() % 5) {
      case 0:
        point = Point::SelfStartAck();
        break;
      case 1:
        point = Point::SelfProgramAck(static_cast<int>(random() % 14));
        break;
      case 2:
        point = Point::ClosingByte();
        break;
      case 3:
        point = Point::ImageAck(static_cast<int>(random() % 256));
        break;
      default:
        point = Point::FinalAck();
        break;
    }
  } else {
    point = random() % 2 == 0 ? Point::KindReply() : Point::VersionReply();
  }
  Fault fault;
  if (roll < 60) {
    fault.reply = Reply::HangUp;
  } else if (roll < 75) {
    fault.reply = Reply::Refuse;
  } else if (roll < 90) {
    fault.reply = Reply::Garbage;
  } else {
    fault.reply = Reply::Slow;
    fault.latencyMs = 20;
  }
  if (download && roll >= 50 && roll < 55) {
    config.hangUpAfterBytes = 1 + random() % 17284;  // a cable pulled part way through a chunk
  } else {
    config.faults[point] = fault;
  }
  return config;
}

bool KnownDownloadText(std::string_view text) {
  return text == kSuccess || text == kSelfStartError || text == kSelfProgramError || text == kImageDataError;
}

bool KnownQueryText(std::string_view text) {
  return text == kReadError || text == kWriteError || text.rfind("Tavo OCD F/W ", 0) == 0;
}

TEST(Soak, ManyFlashesAndQueriesLeaveNoDescriptorBehind) {
  const Firmware fw = MakeFirmware();
  TempDir dir;
  const std::string hexPath = dir.Write("fw.hex", fw.text);
  std::mt19937 random(20261222);

  int baseline = -1;
  int most = 0;
  std::int64_t residentAtBaseline = 0;
  int successes = 0;
  for (int i = 0; i < kOperations; ++i) {
    const bool download = i % 2 == 0;
    const devsim::Config config = RandomConfig(random, i);
    const bool clean = config.faults.empty() && !config.hangUpAfterBytes;
    {
      devsim::PtyDevice device(config);
      RecordingBox box;
      DevicePort port(box);  // a restarted program: a new port every time
      if (download) {
        DownloadOptions options;
        options.portPath = device.SlavePath();
        const DownloadOutcome outcome = RunFirmwareDownload(hexPath, port, box, options);
        ASSERT_EQ(box.messages.size(), 1u) << "operation " << i;
        EXPECT_TRUE(KnownDownloadText(box.messages[0])) << "operation " << i << ": " << box.messages[0];
        EXPECT_TRUE(port.IsOpen()) << "operation " << i;
        if (clean) {
          EXPECT_EQ(outcome, DownloadOutcome::Success) << "operation " << i;
        }
        successes += outcome == DownloadOutcome::Success ? 1 : 0;
      } else {
        VersionOptions options;
        options.portPath = device.SlavePath();
        const VersionResult result = QueryFirmwareVersion(port, box, options);
        ASSERT_EQ(box.messages.size(), 1u) << "operation " << i;
        EXPECT_TRUE(KnownQueryText(box.messages[0])) << "operation " << i << ": " << box.messages[0];
        EXPECT_FALSE(port.IsOpen()) << "operation " << i;
        if (clean) {
          EXPECT_EQ(box.messages[0], "Tavo OCD F/W V1.00") << "operation " << i;
        }
        successes += result.outcome == VersionOutcome::Success ? 1 : 0;
      }
    }
    const int open = OpenDescriptorCount();
    if (i + 1 == kWarmUp) {
      baseline = open;
      residentAtBaseline = ResidentKiB();
    }
    if (i + 1 > kWarmUp) most = std::max(most, open);
  }
  const std::int64_t residentAtEnd = ResidentKiB();
  std::printf(
      "soak: %d operations, %d succeeded; descriptors %d after warm-up, at most %d later; "
      "resident %lld KiB after warm-up, %lld KiB at the end\n",
      kOperations, successes, baseline, most, static_cast<long long>(residentAtBaseline),
      static_cast<long long>(residentAtEnd));
  RecordProperty("resident_kib_after_warm_up", std::to_string(residentAtBaseline));
  RecordProperty("resident_kib_at_end", std::to_string(residentAtEnd));
  EXPECT_EQ(most, baseline) << "descriptors grew over the soak";
  EXPECT_EQ(OpenDescriptorCount(), baseline);
}

}  // namespace
