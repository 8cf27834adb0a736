#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device/device_port.h"
#include "device/download.h"
#include "device/firmware.h"
#include "devsim/pty_device.h"
#include "test_support.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

using devsim::Fault;
using devsim::Point;
using devsim::Reply;

// The messages are spelled out here, not taken from the product, so a change of its wording fails
// these tests.
constexpr char kSelfStartError[] = "send self start cmd error.";
constexpr char kSelfProgramError[] = "download self program error.";
constexpr char kImageDataError[] = "download hex data error.";
constexpr char kSuccess[] = "success\nPlease exit this program and remove a USB cable.";

// A file whose bytes differ by address, with data at the bottom, a gap, one byte
// at the top of the 16 KB and a record above it that must never be sent.
struct Firmware {
  std::string text;
  // What the device must receive: the file's bytes below 0x4000, and 0xFF at addresses the file
  // doesn't name.
  std::vector<std::uint8_t> first16k;
};

// Builds the HEX text and the expected image side by side. Sixteen records fill 0x0000 to 0x00FF
// and one byte sits at 0x3FFF, the last address that is sent; the record at 0x4000 goes into the
// text alone.
Firmware MakeFirmware() {
  Firmware fw;
  fw.first16k.assign(0x4000, 0xFF);
  for (std::uint16_t address = 0; address < 0x100; address += 16) {
    std::vector<std::uint8_t> data;
    // The cast keeps the low 8 bits: address 0x20 with i = 3 gives 35 * 7 + 1 = 246. As 7 is odd,
    // the 256 addresses get 256 different values, so a chunk that is shifted or sent twice shows
    // up.
    for (int i = 0; i < 16; ++i) data.push_back(static_cast<std::uint8_t>((address + i) * 7 + 1));
    fw.text += HexDataRecord(address, data);
    std::copy(data.begin(), data.end(), fw.first16k.begin() + address);
  }
  fw.text += HexDataRecord(0x3FFF, {0x42});
  fw.first16k[0x3FFF] = 0x42;
  fw.text += HexDataRecord(0x4000, {0x11, 0x22, 0x33});  // above what is sent
  fw.text += std::string(kHexEndRecord);
  return fw;
}

struct DownloadRun {
  DownloadOutcome outcome;
  std::vector<std::string> messages;
  devsim::Record record;
  // Taken before Download closes the port itself, so it tells the state the download left.
  bool portOpenAfter;
};

// One press of "Start" against the simulator configured by config; the port is
// closed only after the outcome is known, so the device's record covers the session.
DownloadRun Download(const devsim::Config& config, const std::string& hexText, const DownloadOptions& extra = {}) {
  TempDir dir;
  const std::string hexPath = dir.Write("fw.hex", hexText);
  devsim::PtyDevice device(config);
  // Declared before the port that is built on it, and so destroyed after it.
  RecordingBox box;
  DevicePort port(box);
  DownloadOptions options = extra;
  // Set after the copy, so a portPath in extra has no effect.
  options.portPath = device.SlavePath();
  DownloadRun run{};
  run.outcome = RunFirmwareDownload(hexPath, port, box, options);
  run.messages = box.messages;
  run.portOpenAfter = port.IsOpen();
  port.CloseDevicePort();
  run.record = device.WaitRecord(10000);
  return run;
}

TEST(DownloadOnTheWire, SendsEverythingStopAndWait) {
  const Firmware fw = MakeFirmware();
  devsim::Config config;
  config.holdMs = 2;  // the device holds each answer back and flags anything sent meanwhile
  // Collects one entry for each progress call: the command at index 0, the self program chunks at
  // 1 to 14, then the image.
  std::vector<DownloadProgress> progress;
  DownloadOptions options;
  options.progress = [&progress](const DownloadProgress& p) { progress.push_back(p); };

  const DownloadRun run = Download(config, fw.text, options);

  EXPECT_EQ(run.outcome, DownloadOutcome::Success);
  EXPECT_EQ(run.messages, std::vector<std::string>{kSuccess});
  // A download leaves the port open when it succeeds too; closing it is up to the caller.
  EXPECT_TRUE(run.portOpenAfter);

  const devsim::Record& r = run.record;
  EXPECT_TRUE(r.Clean()) << devsim::Summary(r);
  EXPECT_EQ(r.kind, devsim::SessionKind::Download);
  EXPECT_EQ(r.command, (std::vector<std::uint8_t>{0x00, 0xBB, 0x5A, 0xC3}));
  // Compared with the file on disk, so a build that embeds other bytes than that file holds fails
  // here.
  EXPECT_EQ(r.selfProgram, ReadBinaryFile(MARDIKO_SELF_PROGRAM_BIN));
  EXPECT_EQ(r.image, fw.first16k);
  EXPECT_EQ(r.bytesReceived, 17284u);
  // 896 / 64 = 14 chunks of self program and 16384 / 64 = 256 of image make 270. The 4 command
  // bytes are not among them: 270 * 64 + 4 = 17284.
  EXPECT_EQ(r.chunkSizes, std::vector<std::size_t>(270, 64));

  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front().bytesSent, 4u);
  EXPECT_EQ(progress.front().phase, DownloadPhase::SelfStart);
  // The last self program chunk: 4 + 14 * 64 = 900.
  EXPECT_EQ(progress[14].bytesSent, 900u);
  EXPECT_EQ(progress[14].phase, DownloadPhase::SelfProgram);
  EXPECT_EQ(progress.back().bytesSent, kDownloadTotalBytes);
  EXPECT_EQ(progress.back().phase, DownloadPhase::ImageData);
}

// The self program file on disk is what the build embeds and what a maker replaces.
TEST(DownloadOnTheWire, SelfProgramFileHasTheEmbeddedSize) {
  // 896 is 14 full chunks of 64 with no short one at the end. The offsets in these tests, such as
  // 900 for the start of the image, depend on it.
  EXPECT_EQ(ReadBinaryFile(MARDIKO_SELF_PROGRAM_BIN).size(), 896u);
}

// One fault in the session and the place where the download must stop because of it. Faults are
// tied to single answers of the device, while the last two answers that follow the self program
// and the image have fields of their own.
struct FailureRow {
  const char* name;
  // Empty when finalAck alone makes the session fail.
  std::vector<std::pair<Point, Fault>> faults;
  // Without a value the device sends no byte after the self program.
  std::optional<std::uint8_t> closingByte;
  // 0x00 accepts the image; another value is a refusal and comes back as the cause's byte.
  std::uint8_t finalAck;
  DownloadOutcome outcome;
  const char* message;
  // The piece whose answer failed is included, since it had already arrived: a fault at
  // ImageAck(37) gives 900 + 38 * 64 = 3332.
  std::size_t bytesSent;  // what the device must have received, no more
  FailureCause cause;     // a silent adapter told apart from one that says no
};

void PrintTo(const FailureRow& row, std::ostream* os) {
  *os << row.name;
}

class DownloadFailure : public testing::TestWithParam<FailureRow> {};

// Checks a failure from both ends: the caller gets one message, the outcome of the phase and its
// cause, while the device's byte count proves that no further piece followed the failed answer.
TEST_P(DownloadFailure, EndsWithThePhaseMessageAndSendsNothingMore) {
  const FailureRow& row = GetParam();
  devsim::Config config;
  for (const auto& [point, fault] : row.faults) config.faults[point] = fault;
  config.closingByte = row.closingByte;
  config.finalAck = row.finalAck;

  FailureCause cause;
  DownloadOptions options;
  // The download writes the cause through this pointer, so the variable has to outlive the call.
  options.cause = &cause;
  const auto start = std::chrono::steady_clock::now();
  const DownloadRun run = Download(config, MakeFirmware().text, options);
  const auto took = std::chrono::steady_clock::now() - start;

  EXPECT_EQ(run.outcome, row.outcome);
  // The whole list is compared, so a second message after the first would fail too.
  EXPECT_EQ(run.messages, std::vector<std::string>{row.message});
  EXPECT_TRUE(run.portOpenAfter);  // a begun transfer leaves the port open
  EXPECT_TRUE(run.record.violations.empty()) << devsim::Summary(run.record);
  EXPECT_EQ(run.record.bytesReceived, row.bytesSent) << devsim::Summary(run.record);
  // Names make a failure readable where enum values would show as numbers, and the string_view
  // makes this a comparison of text, not of pointers.
  EXPECT_EQ(ExchangeFailureName(cause.kind), std::string_view(ExchangeFailureName(row.cause.kind)));
  EXPECT_EQ(cause.byte, row.cause.byte);
  EXPECT_LT(took, std::chrono::seconds(20));  // no hang
}

// The second field is the byte that a refusal sends, and the rows expect it back in the cause.
// After silence or a hang-up there is no answer to report, so those rows expect 0.
const Fault kRefuse{Reply::Refuse, 0x01, 0, 0};
const Fault kSilence{Reply::Silence, 0x01, 0, 0};
const Fault kHangUp{Reply::HangUp, 0x01, 0, 0};

// Answers count from 0: SelfProgramAck(4) belongs to the fifth chunk, when 4 + 5 * 64 = 324 bytes
// have arrived, and SelfProgramAck(13) to the last, at 900. In the two final rows the device has
// all 17284 bytes and the download still fails, because success depends on the answer after the
// image.
INSTANTIATE_TEST_SUITE_P(Rows, DownloadFailure,
                         testing::Values(FailureRow{"SelfStartRefused",
                                                    {{Point::SelfStartAck(), kRefuse}},
                                                    0x00,
                                                    0x00,
                                                    DownloadOutcome::SelfStartFailed,
                                                    kSelfStartError,
                                                    4,
                                                    {ExchangeFailure::Refused, 0x01}},
                                         FailureRow{"SelfStartSilent",
                                                    {{Point::SelfStartAck(), kSilence}},
                                                    0x00,
                                                    0x00,
                                                    DownloadOutcome::SelfStartFailed,
                                                    kSelfStartError,
                                                    4,
                                                    {ExchangeFailure::TimedOut, 0}},
                                         FailureRow{"FifthSelfProgramChunkSilent",
                                                    {{Point::SelfProgramAck(4), kSilence}},
                                                    0x00,
                                                    0x00,
                                                    DownloadOutcome::SelfProgramFailed,
                                                    kSelfProgramError,
                                                    4 + 5 * 64,
                                                    {ExchangeFailure::TimedOut, 0}},
                                         FailureRow{"SelfProgramChunkRefusedWithFF",
                                                    {{Point::SelfProgramAck(13), Fault{Reply::Refuse, 0xFF, 0, 0}}},
                                                    0x00,
                                                    0x00,
                                                    DownloadOutcome::SelfProgramFailed,
                                                    kSelfProgramError,
                                                    900,
                                                    {ExchangeFailure::Refused, 0xFF}},
                                         FailureRow{"HangUpDuringSelfProgram",
                                                    {{Point::SelfProgramAck(2), kHangUp}},
                                                    0x00,
                                                    0x00,
                                                    DownloadOutcome::SelfProgramFailed,
                                                    kSelfProgramError,
                                                    4 + 3 * 64,
                                                    {ExchangeFailure::HungUp, 0}},
                                         FailureRow{"ImageChunkRefused",
                                                    {{Point::ImageAck(100), kRefuse}},
                                                    0x00,
                                                    0x00,
                                                    DownloadOutcome::ImageDataFailed,
                                                    kImageDataError,
                                                    900 + 101 * 64,
                                                    {ExchangeFailure::Refused, 0x01}},
                                         FailureRow{"HangUpDuringImage",
                                                    {{Point::ImageAck(37), kHangUp}},
                                                    0x00,
                                                    0x00,
                                                    DownloadOutcome::ImageDataFailed,
                                                    kImageDataError,
                                                    900 + 38 * 64,
                                                    {ExchangeFailure::HungUp, 0}},
                                         FailureRow{"FinalAckAbsent",
                                                    {{Point::FinalAck(), kSilence}},
                                                    0x00,
                                                    0x00,
                                                    DownloadOutcome::ImageDataFailed,
                                                    kImageDataError,
                                                    17284,
                                                    {ExchangeFailure::TimedOut, 0}},
                                         FailureRow{"FinalAckNonZero",
                                                    {},
                                                    0x00,
                                                    0x07,
                                                    DownloadOutcome::ImageDataFailed,
                                                    kImageDataError,
                                                    17284,
                                                    {ExchangeFailure::Refused, 0x07}}),
                         [](const testing::TestParamInfo<FailureRow>& param) { return std::string(param.param.name); });

// The byte after the self program only has to be read: none at all, or any value, and the image follows.
class ClosingByte : public testing::TestWithParam<std::optional<std::uint8_t>> {};

// 0xA5 is the telling value: left unread and then taken for the answer to the first image chunk,
// it would look like a refusal and end the transfer.
TEST_P(ClosingByte, DoesNotStopTheTransfer) {
  devsim::Config config;
  config.closingByte = GetParam();
  const DownloadRun run = Download(config, MakeFirmware().text);
  EXPECT_EQ(run.outcome, DownloadOutcome::Success);
  EXPECT_EQ(run.messages, std::vector<std::string>{kSuccess});
  EXPECT_TRUE(run.record.Clean()) << devsim::Summary(run.record);
}

INSTANTIATE_TEST_SUITE_P(AbsentOrAnyValue, ClosingByte,
                         testing::Values(std::nullopt, std::optional<std::uint8_t>(0x00),
                                         std::optional<std::uint8_t>(0xA5)));

// A cancel flag set while the transfer runs stops it between two pieces: "interrupted", with
// no cause, and the adapter receives no piece after it.
TEST(DownloadInterrupted, StopsBetweenTwoPiecesWithItsMessage) {
  std::atomic<bool> cancel{false};
  FailureCause cause;
  DownloadOptions options;
  options.cancel = &cancel;
  options.cause = &cause;
  // Holds the byte count of the latest progress call, to be compared with what the device
  // received.
  std::size_t acknowledged = 0;
  options.progress = [&](const DownloadProgress& p) {
    acknowledged = p.bytesSent;
    // Set from inside the progress call for the first image chunk, after its answer and before the
    // next piece, so the transfer stops at the same place in each run.
    if (p.phase == DownloadPhase::ImageData) cancel = true;
  };
  const DownloadRun run = Download(devsim::Config{}, MakeFirmware().text, options);
  EXPECT_EQ(run.outcome, DownloadOutcome::Interrupted);
  EXPECT_EQ(run.messages, std::vector<std::string>{"interrupted"});
  // An interruption is not a failed exchange, so the cause names none.
  EXPECT_EQ(cause.kind, ExchangeFailure::None);
  // Equal counts show that no piece was sent after the last acknowledged one.
  EXPECT_EQ(run.record.bytesReceived, acknowledged) << devsim::Summary(run.record);
  // The command and self program make 900 bytes, and one image chunk of 64 follows: 964.
  EXPECT_EQ(acknowledged, 900u + 64u);
}

// A write the adapter stops taking (its line's buffer full) is a time-out, as a
// silent adapter is; a write to an adapter that has gone stays a failed write.
TEST(DownloadWrite, StalledIsATimeoutAndGoneIsAFailedWrite) {
  TempDir dir;
  RecordingBox box;
  LoadedFirmware firmware;
  ASSERT_EQ(firmware.Read(dir.Write("fw.hex", MakeFirmware().text), {}, box), FirmwareVerdict::Loaded);
  const std::pair<bool, ExchangeFailure> rows[] = {{false, ExchangeFailure::TimedOut},
                                                   {true, ExchangeFailure::WriteFailed}};
  for (const auto& [gone, expected] : rows) {
    StalledPty pty;
    ASSERT_TRUE(pty.Ok());
    RecordingBox shown;
    DevicePort port(shown);
    ASSERT_EQ(port.OpenPortPath(pty.SlavePath()), OpenError::None);
    if (gone) pty.CloseMaster();
    FailureCause cause;
    TransferOptions options;
    options.cause = &cause;
    EXPECT_EQ(TransferImage(port.Port(), firmware.Image(), shown, options), DownloadOutcome::SelfStartFailed);
    EXPECT_EQ(shown.messages, std::vector<std::string>{kSelfStartError});
    EXPECT_EQ(ExchangeFailureName(cause.kind), std::string_view(ExchangeFailureName(expected))) << gone;
    const std::uint8_t one = 0;
    EXPECT_EQ(port.Port().Write(&one, 1), gone ? WriteStatus::HungUp : WriteStatus::TimedOut)
        << "the line stays as it was";
  }
}

TEST(DownloadBeforeTheTransfer, LoadFailureShowsOnlyTheLoaderMessageAndTouchesNoPort) {
  devsim::PtyDevice device;
  DownloadOptions options;
  // A port that could be opened, so it stays closed because of the load failure and not because of
  // a bad path.
  options.portPath = device.SlavePath();
  const std::pair<std::string, const char*> rows[] = {{"", "Please select hex file."},
                                                      {"/nonexistent/dir/fw.hex", "file open error."}};
  for (const auto& [path, message] : rows) {
    // A new box and port for each row keep the first row's message out of the second row's list.
    RecordingBox box;
    DevicePort port(box);
    EXPECT_EQ(RunFirmwareDownload(path, port, box, options), DownloadOutcome::LoadFailed) << path;
    EXPECT_EQ(box.messages, std::vector<std::string>{message}) << path;
    EXPECT_FALSE(port.IsOpen());
  }
  EXPECT_TRUE(device.WaitRecord(300).timedOut);  // no session: the device saw nothing
}

TEST(DownloadBeforeTheTransfer, OpenFailureShowsOnlyThePortMessage) {
  TempDir dir;
  // The file loads without error, which leaves the port as the only reason to fail.
  const std::string hexPath = dir.Write("fw.hex", MakeFirmware().text);
  RecordingBox box;
  DevicePort port(box);
  DownloadOptions options;
  // A name inside the test's own directory that nothing creates, so no real device can answer to
  // it.
  options.portPath = (dir.Path() / "no-such-tty").string();
  EXPECT_EQ(RunFirmwareDownload(hexPath, port, box, options), DownloadOutcome::OpenFailed);
  // Opening comes after loading and before the transfer, so neither a loader message nor one about
  // a phase may stand beside this one.
  EXPECT_EQ(box.messages, std::vector<std::string>{"Can not open Virtual UART COM driver"});
  EXPECT_FALSE(port.IsOpen());
}

}  // namespace
