/*
 * Runs firmware version queries against a simulated adapter on a pseudo-terminal and checks the
 * bytes sent, the line built from the reply and the moment the port closes. Ask makes one query
 * with a fresh device, box and port, and the three parameterised suites feed it rows of known
 * kinds, bad replies and awkward texts. Its box looks at the port as each message arrives, which
 * tells a success, shown after closing, from a read error, shown before it. The last two tests
 * call the query directly, to reuse one port and to try a path that does not exist.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "device/device_port.h"
#include "device/version_query.h"
#include "devsim/pty_device.h"
#include "test_support.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

using devsim::Fault;
using devsim::Point;
using devsim::Reply;

// Notes whether the port was still open when each message was shown.
class PortWatchingBox : public IMessageBox {
 public:
  // The open state has to be sampled here, during the call: once the query has returned the port
  // is closed in both cases and the order can no longer be seen.
  void Show(std::string_view text) override {
    shown.emplace_back(std::string(text), port != nullptr && port->IsOpen());
  }
  // Set after construction, because DevicePort needs the box first. While it is null, messages are
  // noted as shown with the port closed.
  const DevicePort* port = nullptr;
  std::vector<std::pair<std::string, bool>> shown;
};

struct Query {
  VersionResult result;
  std::vector<std::pair<std::string, bool>> shown;
  bool portOpenAfter;
  devsim::Record record;
};

// The box is declared before the port that is built on it, so it is destroyed after it. The device
// comes first and outlives both.
Query Ask(const devsim::Config& config) {
  devsim::PtyDevice device(config);
  PortWatchingBox box;
  DevicePort port(box);
  box.port = &port;
  VersionOptions options;
  options.portPath = device.SlavePath();
  Query q{};
  q.result = QueryFirmwareVersion(port, box, options);
  q.shown = box.shown;
  q.portOpenAfter = port.IsOpen();
  // Read last, when the query has ended, so that the record covers the whole exchange as the
  // device saw it.
  q.record = device.WaitRecord(10000);
  return q;
}

struct KindRow {
  int kind;
  int subKind;  // -1: the reply's byte 25 is left as the text gives it
  std::vector<std::uint8_t> followUp;
  const char* line;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// KindRow.
void PrintTo(const KindRow& row, std::ostream* os) {
  *os << "kind " << row.kind << " sub-kind " << row.subKind;
}

class KnownKind : public testing::TestWithParam<KindRow> {};

TEST_P(KnownKind, SendsItsFollowUpAndShowsItsLabel) {
  const KindRow& row = GetParam();
  devsim::Config config;
  config.kind = row.kind;
  config.subKind = row.subKind;
  config.version = "V1.00";
  config.kindByte0 = 0x12;  // bytes 0 and 1 of the kind reply are not examined
  config.kindByte1 = 0x34;
  const Query q = Ask(config);

  EXPECT_EQ(q.result.outcome, VersionOutcome::Success);
  EXPECT_EQ(q.result.kind, row.kind);
  // Just kind 4 reports a sub-kind; for the other kinds in the table the result holds -1.
  EXPECT_EQ(q.result.subKind, row.kind == 4 ? row.subKind : -1);
  EXPECT_EQ(q.result.versionText, "V1.00");
  EXPECT_EQ(q.result.line, row.line);
  EXPECT_EQ(q.shown, (std::vector<std::pair<std::string, bool>>{{row.line, false}}));  // closed, then shown
  EXPECT_FALSE(q.portOpenAfter);
  EXPECT_EQ(q.record.command, (std::vector<std::uint8_t>{0x00, 0xCE, 0x00, 0x00}));
  EXPECT_EQ(q.record.followUp, row.followUp);
  EXPECT_TRUE(q.record.Clean()) << devsim::Summary(q.record);
}

const std::vector<std::uint8_t> kFF01 = {0x00, 0xFF, 0x00, 0x01};

// Kind 4 takes its label from the sub-kind: 0 and 2 have their own, while 1, 3 and 255 share one.
// Kind 3 is the one row with an eight-byte follow-up.
INSTANTIATE_TEST_SUITE_P(
    FirmwareKindTable, KnownKind,
    testing::Values(KindRow{0, -1, kFF01, "Halvin StarterKit F/W V1.00"}, KindRow{1, -1, kFF01, "Wendrel F/W V1.00"},
                    KindRow{2, -1, {0x00, 0xFF, 0x00, 0x19}, "Dorvel OCD F/W V1.00"},
                    KindRow{3, -1, {0x00, 0x00, 0x00, 0x04, 0x00, 0x30, 0x0A, 0x00}, "Corrin OCD F/W V1.00"},
                    KindRow{4, 0, kFF01, "Halvin OCD F/W V1.00"}, KindRow{4, 1, kFF01, "Lunde OCD F/W V1.00"},
                    KindRow{4, 2, kFF01, "Lunde/Pico OCD F/W V1.00"}, KindRow{4, 3, kFF01, "Lunde OCD F/W V1.00"},
                    KindRow{4, 255, kFF01, "Lunde OCD F/W V1.00"},
                    KindRow{5, -1, {0x00, 0xFE, 0x00, 0x0A}, "Quorra OCD F/W V1.00"},
                    KindRow{10, -1, kFF01, "Misel OCD F/W V1.00"}, KindRow{11, -1, kFF01, "Tavo OCD F/W V1.00"}));

struct ErrorRow {
  // Becomes the test's name suffix, so it must be unique within the table and hold no spaces or
  // punctuation.
  const char* name;
  devsim::Config config;
  int kind;               // what the result reports; -1 when no valid kind code was read
  ExchangeFailure cause;  // None when the replies came whole but made no sense
};

void PrintTo(const ErrorRow& row, std::ostream* os) {
  *os << row.name;
}

// byte3 makes the two copies of the kind in the reply disagree: WithKind(2, 3) yields no valid
// kind, so the result reports -1.
devsim::Config WithKind(int kind, std::optional<std::uint8_t> byte3 = std::nullopt) {
  devsim::Config c;
  c.kind = kind;
  c.kindByte3 = byte3;
  return c;
}

// The kind keeps its default, which is why the row whose kind reply arrives whole expects kind 11.
devsim::Config WithFault(Point point, Fault fault) {
  devsim::Config c;
  c.faults[point] = fault;
  return c;
}

class BadReply : public testing::TestWithParam<ErrorRow> {};

TEST_P(BadReply, IsAReadErrorShownBeforeThePortCloses) {
  const ErrorRow& row = GetParam();
  const Query q = Ask(row.config);
  EXPECT_EQ(q.result.outcome, VersionOutcome::ReadError);
  EXPECT_EQ(q.result.kind, row.kind);
  EXPECT_EQ(q.result.cause.kind, row.cause);
  EXPECT_EQ(q.shown, (std::vector<std::pair<std::string, bool>>{{"Read error", true}}));
  EXPECT_FALSE(q.portOpenAfter);
  EXPECT_TRUE(q.record.violations.empty()) << devsim::Summary(q.record);
  // Rows with a fault are left out because the one that cuts the version reply short fails after
  // the follow-up has been sent.
  if (row.config.faults.empty()) {
    EXPECT_TRUE(q.record.followUp.empty()) << "a follow-up went out after a rejected kind reply";
  }
}

// Rejected kind codes are still reported in the result. The last number of a Short fault is the
// count of bytes sent. The version text starts at byte 4 and has up to 48 bytes, 52 together, so a
// reply of 51 is one short and the read times out.
INSTANTIATE_TEST_SUITE_P(
    Rows, BadReply,
    testing::Values(ErrorRow{"Kind6", WithKind(6), 6, ExchangeFailure::None},
                    ErrorRow{"Kind7", WithKind(7), 7, ExchangeFailure::None},
                    ErrorRow{"Kind9", WithKind(9), 9, ExchangeFailure::None},
                    ErrorRow{"Kind12", WithKind(12), 12, ExchangeFailure::None},
                    ErrorRow{"Kind255", WithKind(255), 255, ExchangeFailure::None},
                    ErrorRow{"KindBytesDiffer", WithKind(2, 3), -1, ExchangeFailure::None},
                    ErrorRow{"TwoByteKindReply", WithFault(Point::KindReply(), Fault{Reply::Short, 0, 0, 2}), -1,
                             ExchangeFailure::TimedOut},
                    ErrorRow{"HangUpInsteadOfKindReply", WithFault(Point::KindReply(), Fault{Reply::HangUp, 0, 0, 0}),
                             -1, ExchangeFailure::HungUp},
                    ErrorRow{"VersionReplyOf51Bytes", WithFault(Point::VersionReply(), Fault{Reply::Short, 0, 0, 51}),
                             11, ExchangeFailure::TimedOut}),
    [](const testing::TestParamInfo<ErrorRow>& param) { return std::string(param.param.name); });

struct TextRow {
  const char* name;
  int kind;
  int subKind;
  // Differs from text when the sub-kind byte falls inside the version.
  std::string version;  // as sent, up to 48 bytes
  std::string text;     // as read back
  std::string line;
};

void PrintTo(const TextRow& row, std::ostream* os) {
  *os << row.name;
}

class VersionText : public testing::TestWithParam<TextRow> {};

TEST_P(VersionText, IsBoundedAndTakenLiterally) {
  const TextRow& row = GetParam();
  devsim::Config config;
  config.kind = row.kind;
  config.subKind = row.subKind;
  config.version = row.version;
  const Query q = Ask(config);
  ASSERT_EQ(q.result.outcome, VersionOutcome::Success);
  EXPECT_EQ(q.result.versionText, row.text);
  EXPECT_EQ(q.result.line, row.line);
  // Stops the test here if nothing was shown, since the next line reads the first entry.
  ASSERT_EQ(q.shown.size(), 1u);
  EXPECT_EQ(q.shown[0].first, row.line);
}

// Fills the whole text field, leaving no room for a terminating zero, so the reader has to stop by
// length.
const std::string k48(48, 'x');
// Sub-kind 2 written over byte 25 of the reply lands at character 21 of a long text.
const std::string k40WithSubKind2 = std::string(21, 'y') + '\x02' + std::string(18, 'y');

// A short text such as V1.00 ends well before character 21, so the sub-kind does not show in it;
// with 40 or 48 characters it replaces one, and the length stays the same: 21 + 1 + 26 = 48. The
// percent signs must come back unchanged, and an empty version leaves the label with its trailing
// space.
INSTANTIATE_TEST_SUITE_P(
    Rows, VersionText,
    testing::Values(TextRow{"Empty", 11, -1, "", "", "Tavo OCD F/W "},
                    TextRow{"NoZeroIn48Bytes", 11, -1, k48, k48, "Tavo OCD F/W " + k48},
                    TextRow{"FormatCharacters", 11, -1, "%s%n%x%%", "%s%n%x%%", "Tavo OCD F/W %s%n%x%%"},
                    TextRow{"SubKindInsideTheText", 4, 2, std::string(40, 'y'), k40WithSubKind2,
                            "Lunde/Pico OCD F/W " + k40WithSubKind2},
                    TextRow{"LongestLabelWithLongestText", 4, 2, k48, k48.substr(0, 21) + '\x02' + k48.substr(22),
                            "Lunde/Pico OCD F/W " + k48.substr(0, 21) + '\x02' + k48.substr(22)}),
    [](const testing::TestParamInfo<TextRow>& param) { return std::string(param.param.name); });

// One port, box and device serve both passes, so the second succeeds only if the first left the
// port ready to be opened again. Each pass collects its record before the next query starts.
TEST(VersionQuery, TwoQueriesInARowEachOpenAndCloseThePort) {
  devsim::Config config;
  config.kind = 3;
  config.version = "V2.31";
  devsim::PtyDevice device(config);
  RecordingBox box;
  DevicePort port(box);
  VersionOptions options;
  options.portPath = device.SlavePath();
  for (int i = 0; i < 2; ++i) {
    const VersionResult result = QueryFirmwareVersion(port, box, options);
    EXPECT_EQ(result.outcome, VersionOutcome::Success) << i;
    EXPECT_FALSE(port.IsOpen()) << i;
    const devsim::Record record = device.WaitRecord(10000);
    EXPECT_TRUE(record.Clean()) << i << ": " << devsim::Summary(record);
  }
  EXPECT_EQ(box.messages, (std::vector<std::string>{"Corrin OCD F/W V2.31", "Corrin OCD F/W V2.31"}));
}

TEST(VersionQuery, OpenFailureShowsOnlyThePortMessage) {
  TempDir dir;
  RecordingBox box;
  DevicePort port(box);
  VersionOptions options;
  // A name inside a new temporary directory, so nothing can exist there.
  options.portPath = (dir.Path() / "no-such-tty").string();
  const VersionResult result = QueryFirmwareVersion(port, box, options);
  EXPECT_EQ(result.outcome, VersionOutcome::OpenFailed);
  // Compares the whole list: a read error shown after the port's own message would fail the test.
  EXPECT_EQ(box.messages, std::vector<std::string>{"Can not open Virtual UART COM driver"});
  EXPECT_FALSE(port.IsOpen());
}

}  // namespace
