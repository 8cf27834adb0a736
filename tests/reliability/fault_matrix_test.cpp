// Every fault at every answer point of the download and the version query, against the simulated
// adapter over a real pseudo-terminal: one message, the one of the failed phase, within the read
// time-out, with the port left as the operation leaves it, and nothing sent after the failure.
// One test per cell, so CTest runs the slow (silent) cells side by side.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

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

// Read time-outs: 2000 ms plus 100 ms per byte asked, or 500 ms after the last byte that came.
constexpr int kOneByteTimeoutMs = 2100;
constexpr int kKindReplyTimeoutMs = 2400;
constexpr int kVersionReplyTimeoutMs = 7200;
constexpr int kIntervalMs = 500;
constexpr int kSlowMs = 1500;  // a slow answer, well inside every time-out
// What a loaded machine may add on top of the waits a cell must make.
constexpr int kSlackMs = 4000;

enum class Op { Download, Query };

struct Phase {
  const char* name;
  Point point;
  Op op;
};

const Phase kPhases[] = {
    {"SelfStart", Point::SelfStartAck(), Op::Download},
    {"SelfProgramChunk0", Point::SelfProgramAck(0), Op::Download},
    {"SelfProgramChunk4", Point::SelfProgramAck(4), Op::Download},
    {"SelfProgramChunk13", Point::SelfProgramAck(13), Op::Download},
    {"ClosingByte", Point::ClosingByte(), Op::Download},
    {"ImageChunk0", Point::ImageAck(0), Op::Download},
    {"ImageChunk128", Point::ImageAck(128), Op::Download},
    {"ImageChunk255", Point::ImageAck(255), Op::Download},
    {"FinalAck", Point::FinalAck(), Op::Download},
    {"KindReply", Point::KindReply(), Op::Query},
    {"VersionReply", Point::VersionReply(), Op::Query},
};

const Reply kReplies[] = {Reply::Refuse, Reply::Silence, Reply::Garbage, Reply::Short, Reply::HangUp, Reply::Slow};

const char* ReplyName(Reply reply) {
  switch (reply) {
    case Reply::Refuse:
      return "Refusal";
    case Reply::Silence:
      return "Silence";
    case Reply::Garbage:
      return "Garbage";
    case Reply::Short:
      return "ShortAnswer";
    case Reply::HangUp:
      return "HangUp";
    case Reply::Slow:
      return "SlowAnswer";
    default:
      return "Normal";
  }
}

struct Cell {
  Phase phase;
  Reply reply;
};

void PrintTo(const Cell& cell, std::ostream* out) {
  *out << cell.phase.name << " " << ReplyName(cell.reply);
}

std::vector<Cell> AllCells() {
  std::vector<Cell> cells;
  for (const Phase& phase : kPhases) {
    for (const Reply reply : kReplies) cells.push_back({phase, reply});
  }
  return cells;
}

// What the operation must show and how long it must wait for it.
struct Expected {
  std::string message;  // empty: a version line
  int minMs = 0;        // waits the cell can't end before
  int maxMs = 0;        // the time-outs and slow answers it may sit through
};

std::string_view PhaseError(const Point& point) {
  switch (point.kind) {
    case Point::Kind::SelfStartAck:
      return kSelfStartError;
    case Point::Kind::SelfProgramAck:
    case Point::Kind::ClosingByte:
      return kSelfProgramError;
    default:
      return kImageDataError;
  }
}

Expected ExpectedFor(const Cell& cell) {
  const Point& point = cell.phase.point;
  Expected e;
  if (cell.reply == Reply::Slow) {
    e.message = cell.phase.op == Op::Download ? std::string(kSuccess) : std::string();
    e.minMs = kSlowMs;
    e.maxMs = kSlowMs;
    return e;
  }
  switch (point.kind) {
    case Point::Kind::ClosingByte:
      // Any byte, or none within the time-out, lets the image follow; only a hang-up stops it.
      if (cell.reply == Reply::HangUp) {
        e.message = kSelfProgramError;
      } else {
        e.message = kSuccess;
        if (cell.reply == Reply::Silence || cell.reply == Reply::Short) e.minMs = e.maxMs = kOneByteTimeoutMs;
      }
      return e;
    case Point::Kind::KindReply:
      e.message = kReadError;
      if (cell.reply == Reply::Silence) e.minMs = e.maxMs = kKindReplyTimeoutMs;
      if (cell.reply == Reply::Short) e.minMs = e.maxMs = kIntervalMs;
      return e;
    case Point::Kind::VersionReply:
      // A refused or garbled version reply is still 52 bytes: the host shows what it holds.
      e.message = cell.reply == Reply::Refuse || cell.reply == Reply::Garbage ? std::string() : std::string(kReadError);
      if (cell.reply == Reply::Silence) e.minMs = e.maxMs = kVersionReplyTimeoutMs;
      if (cell.reply == Reply::Short) e.minMs = e.maxMs = kIntervalMs;
      return e;
    default:  // an acknowledge; a short one is no byte at all
      e.message = PhaseError(point);
      if (cell.reply == Reply::Silence || cell.reply == Reply::Short) e.minMs = e.maxMs = kOneByteTimeoutMs;
      return e;
  }
}

devsim::Config ConfigFor(const Cell& cell) {
  devsim::Config config;
  config.kind = 11;  // "Tavo OCD F/W %s"
  config.version = "V3.21";
  Fault fault;
  fault.reply = cell.reply;
  fault.refuseValue = 0x15;
  fault.shortBytes = cell.phase.point.kind == Point::Kind::KindReply      ? 2
                     : cell.phase.point.kind == Point::Kind::VersionReply ? 51
                                                                          : 0;
  if (cell.reply == Reply::Slow) fault.latencyMs = kSlowMs;
  config.faults[cell.phase.point] = fault;
  config.seed = 7;
  return config;
}

class FaultMatrix : public testing::TestWithParam<Cell> {};

TEST_P(FaultMatrix, EndsWithTheOneMessageOfItsPhase) {
  const Cell& cell = GetParam();
  const Expected expected = ExpectedFor(cell);
  const Firmware fw = MakeFirmware();
  TempDir dir;
  const std::string hexPath = dir.Write("fw.hex", fw.text);
  devsim::PtyDevice device(ConfigFor(cell));
  RecordingBox box;
  DevicePort port(box);

  const auto start = std::chrono::steady_clock::now();
  bool openAfter = false;
  std::string line;
  if (cell.phase.op == Op::Download) {
    DownloadOptions options;
    options.portPath = device.SlavePath();
    RunFirmwareDownload(hexPath, port, box, options);
    openAfter = port.IsOpen();
    port.CloseDevicePort();  // lets the device end its session
  } else {
    VersionOptions options;
    options.portPath = device.SlavePath();
    line = QueryFirmwareVersion(port, box, options).line;
    openAfter = port.IsOpen();
  }
  const std::int64_t elapsed = ElapsedMs(start);
  const devsim::Record record = device.WaitRecord(15000);

  ASSERT_EQ(box.messages.size(), 1u);
  if (expected.message.empty()) {
    EXPECT_EQ(box.messages[0].rfind("Tavo OCD F/W ", 0), 0u) << box.messages[0];
    EXPECT_EQ(box.messages[0], line);
  } else {
    EXPECT_EQ(box.messages[0], expected.message);
  }
  // Open after a begun transfer, whatever its outcome; closed after a query.
  EXPECT_EQ(openAfter, cell.phase.op == Op::Download);
  EXPECT_GE(elapsed, expected.minMs - 50) << "ended before the time-out";
  EXPECT_LE(elapsed, expected.maxMs + kSlackMs) << "took longer than its time-outs";
  EXPECT_FALSE(record.timedOut);
  EXPECT_TRUE(record.violations.empty()) << devsim::Summary(record);
}

std::string CellName(const testing::TestParamInfo<Cell>& info) {
  return std::string(info.param.phase.name) + "_" + ReplyName(info.param.reply);
}

INSTANTIATE_TEST_SUITE_P(Cells, FaultMatrix, testing::ValuesIn(AllCells()), CellName);

}  // namespace

namespace {

// An adapter that sends more than the 52 bytes of its version reply: the next query, with a new
// port on the same line, must not read the leftover bytes as its kind reply. A Win32 COM port
// starts every open with empty buffers; a pseudo-terminal (and a tty another program holds open)
// keeps unread input across our close, so the open discards it.
TEST(StaleInput, AnOverlongReplyDoesNotSpoilTheNextQuery) {
  devsim::Config config;
  config.kind = 11;
  config.rawVersionReply.assign(59, 'A');
  config.rawVersionReply[4] = 'V';
  config.rawVersionReply[10] = '\0';
  devsim::PtyDevice device(config);
  for (int query = 0; query < 2; ++query) {
    RecordingBox box;
    DevicePort port(box);
    VersionOptions options;
    options.portPath = device.SlavePath();
    QueryFirmwareVersion(port, box, options);
    EXPECT_EQ(box.messages, std::vector<std::string>{"Tavo OCD F/W VAAAAA"}) << "query " << query;
    device.WaitRecord(5000);
  }
}

}  // namespace
