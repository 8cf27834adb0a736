// The simulated adapter against a raw host on a real pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <ostream>
#include <string>

#include "devsim/device_thread.h"
#include "devsim/pty_device.h"
#include "raw_host.h"

namespace {

using devsim::Config;
using devsim::Fault;
using devsim::Point;
using devsim::PtyDevice;
using devsim::Record;
using devsim::Reply;
using devsim_test::Bytes;
using devsim_test::kKindRequest;
using devsim_test::kSelfStart;
using devsim_test::Pattern;
using devsim_test::RawHost;

// 896 bytes are 14 chunks of 64 and the image's 16384 are 256. The seeds differ, so data filed
// under the wrong part would not compare equal.
const Bytes kSelfProgram = Pattern(896, 0x11);
const Bytes kImage = Pattern(16384, 0x80);

// Matches any part of a violation's text, so a test can name just the words that matter to it.
bool HasViolation(const Record& record, const std::string& part) {
  return std::any_of(record.violations.begin(), record.violations.end(),
                     [&part](const std::string& v) { return v.find(part) != std::string::npos; });
}

// The chunk must lie wholly inside data: index 0 to 13 for the self program, 0 to 255 for the
// image.
Bytes Chunk(const Bytes& data, int index) {
  return Bytes(data.begin() + index * 64, data.begin() + index * 64 + 64);
}

Config Quick(Config config = {}) {
  config.stopGraceMs = 1000;  // long enough for a host under load, short enough for a quick test
  return config;
}

TEST(DownloadSession, FullTransferIsRecordedByteForByte) {
  Config config;
  config.holdMs = 2;  // a host that waits for every answer must not trip the hold-back check
  PtyDevice device(config);
  RawHost host(device.SlavePath());
  ASSERT_TRUE(host.IsOpen());
  EXPECT_EQ(devsim_test::Download(host, kSelfProgram, kImage), "");

  const Record record = device.WaitRecord();
  EXPECT_TRUE(record.Clean()) << devsim::Summary(record);
  EXPECT_EQ(record.kind, devsim::SessionKind::Download);
  EXPECT_TRUE(record.downloadComplete);
  EXPECT_EQ(record.command, kSelfStart);
  EXPECT_EQ(record.selfProgram, kSelfProgram);
  EXPECT_EQ(record.image, kImage);
  // 4 bytes of command, 896 of self program and 16384 of image.
  EXPECT_EQ(record.bytesReceived, 17284u);
  // 14 + 256 chunks; the four-byte command is not counted among them.
  ASSERT_EQ(record.chunkSizes.size(), 270u);
  EXPECT_TRUE(std::all_of(record.chunkSizes.begin(), record.chunkSizes.end(), [](size_t n) { return n == 64; }));
}

TEST(DownloadSession, ClosingByteCanBeAbsentOrAnyValue) {
  for (const std::optional<uint8_t> closing : {std::optional<uint8_t>(), std::optional<uint8_t>(0x42)}) {
    Config config;
    config.closingByte = closing;
    PtyDevice device(config);
    RawHost host(device.SlavePath());
    ASSERT_TRUE(host.Send(kSelfStart));
    ASSERT_EQ(host.Read(1), Bytes{0x00});
    // The exchanges are spelled out here because Download throws the closing byte away, and this
    // test has to look at it.
    for (int i = 0; i < 14; ++i) {
      ASSERT_TRUE(host.Send(Chunk(kSelfProgram, i)));
      ASSERT_EQ(host.Read(1), Bytes{0x00}) << i;
    }
    // With no closing byte configured this read waits out its 300 ms and must come back empty.
    EXPECT_EQ(host.Read(1, 300), closing ? Bytes{*closing} : Bytes{});
    for (int i = 0; i < 256; ++i) {
      ASSERT_TRUE(host.Send(Chunk(kImage, i)));
      ASSERT_EQ(host.Read(1), Bytes{0x00}) << i;
    }
    // A second zero byte follows the last chunk's own acknowledge and ends the download.
    EXPECT_EQ(host.Read(1), Bytes{0x00});
    EXPECT_TRUE(device.WaitRecord().Clean());
  }
}

// Where the answer goes wrong, and what the host must read there.
struct AckFault {
  const char* name;
  Point point;
  Fault fault;
  // The garbage row leaves this empty as well, but there the test only asks for one byte that is
  // not zero.
  Bytes expected;  // what the host reads in place of the acknowledge (empty: nothing)
};

void PrintTo(const AckFault& row, std::ostream* out) {
  *out << row.name;
}

class DownloadFault : public ::testing::TestWithParam<AckFault> {};

TEST_P(DownloadFault, HostReadsTheFaultAndTheDeviceStops) {
  const AckFault& row = GetParam();
  Config config = Quick();
  config.faults[row.point] = row.fault;
  PtyDevice device(config);
  RawHost host(device.SlavePath());

  // Exchanges in order until the faulted one.
  std::vector<Bytes> pieces = {kSelfStart};
  for (int i = 0; i < 14; ++i) pieces.push_back(Chunk(kSelfProgram, i));
  // The self start is piece 0 and chunk k is piece k + 1, so a fault at chunk 4 gives 5: pieces 0
  // to 4 must be acknowledged normally before it. The mapping covers the self start and the self
  // program, the two kinds of point used in the rows below.
  const size_t faulted = row.point.kind == Point::Kind::SelfStartAck ? 0 : 1 + static_cast<size_t>(row.point.index);
  for (size_t i = 0; i < faulted; ++i) {
    ASSERT_TRUE(host.Send(pieces[i]));
    ASSERT_EQ(host.Read(1), Bytes{0x00}) << i;
  }
  ASSERT_TRUE(host.Send(pieces[faulted]));
  // A row that expects nothing spends the whole 500 ms here.
  const Bytes got = host.Read(1, 500);
  if (row.fault.reply == Reply::Garbage) {
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0], 0x00);
  } else {
    EXPECT_EQ(got, row.expected);
  }
  host.Close();

  const Record record = device.WaitRecord();
  EXPECT_FALSE(record.downloadComplete);
  ASSERT_TRUE(record.failedAt.has_value());
  EXPECT_EQ(*record.failedAt, row.point);
  // The device broke off by itself, so nothing may be held against the host.
  EXPECT_TRUE(record.violations.empty()) << devsim::Summary(record);
  // The chunk whose answer is faulted has still been received: for chunk 4 that makes 5 * 64 = 320
  // bytes, and for the self start none.
  EXPECT_EQ(record.selfProgram.size(), 64 * faulted);
}

// In a fault the second value is the byte to answer with, the third a delay in milliseconds and
// the fourth the number of bytes a short reply still sends. A short acknowledge of 0 bytes
// therefore looks like silence to the host.
INSTANTIATE_TEST_SUITE_P(
    Acks, DownloadFault,
    ::testing::Values(AckFault{"RefuseSelfStart", Point::SelfStartAck(), {Reply::Refuse, 0x01}, {0x01}},
                      AckFault{"RefuseChunk4With0xFF", Point::SelfProgramAck(4), {Reply::Refuse, 0xFF}, {0xFF}},
                      AckFault{"SilenceChunk4", Point::SelfProgramAck(4), {Reply::Silence}, {}},
                      AckFault{"GarbageLastChunk", Point::SelfProgramAck(13), {Reply::Garbage}, {}},
                      AckFault{"ShortAck", Point::SelfProgramAck(0), {Reply::Short, 0x01, 0, 0}, {}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(DownloadSession, FaultThatLeavesTheAnswerWholeChangesNothing) {
  Config config = Quick();
  // One byte of a one-byte answer is the whole answer, and on the next line a refusal with 0x00 is
  // the same as an acknowledge. The host sees a normal session in both places, so no failure may
  // be recorded.
  config.faults[Point::SelfProgramAck(3)] = Fault{Reply::Short, 0x01, 0, 1};
  config.faults[Point::ImageAck(0)] = Fault{Reply::Refuse, 0x00};
  PtyDevice device(config);
  RawHost host(device.SlavePath());
  EXPECT_EQ(devsim_test::Download(host, kSelfProgram, kImage), "");
  const Record record = device.WaitRecord();
  EXPECT_TRUE(record.Clean()) << devsim::Summary(record);
  EXPECT_FALSE(record.failedAt.has_value());
}

TEST(DownloadSession, BadSelfStartCodeIsRefusedAndRecorded) {
  PtyDevice device(Quick());
  RawHost host(device.SlavePath());
  ASSERT_TRUE(host.Send({0x00, 0xBB, 0xC3, 0x5A}));  // the code's bytes swapped
  EXPECT_EQ(host.Read(1), Bytes{0x01});
  host.Close();
  const Record record = device.WaitRecord();
  EXPECT_TRUE(HasViolation(record, "bad self start code C3 5A")) << devsim::Summary(record);
  EXPECT_FALSE(record.downloadComplete);
}

TEST(DownloadSession, FinalAcknowledgeAsConfigured) {
  Config config = Quick();
  config.finalAck = 0x5A;
  PtyDevice device(config);
  RawHost host(device.SlavePath());
  // The host objects to the very last byte only, by which time the device already holds the
  // complete image.
  EXPECT_EQ(devsim_test::Download(host, kSelfProgram, kImage), "final acknowledge");
  EXPECT_EQ(device.WaitRecord().image, kImage);
}

TEST(DownloadSession, HostThatDoesNotWaitForTheAnswerIsCaught) {
  // Without a hold the breach shows when the bytes come in together; with one, even when they follow.
  for (const int holdMs : {0, 500}) {
    Config config = Quick();
    config.holdMs = holdMs;
    PtyDevice device(config);
    RawHost host(device.SlavePath());
    if (holdMs == 0) {
      // Sent in one write, so the chunk is already there when the device has read the command.
      Bytes both = kSelfStart;
      both.insert(both.end(), kSelfProgram.begin(), kSelfProgram.begin() + 64);
      ASSERT_TRUE(host.Send(both));
    } else {
      ASSERT_TRUE(host.Send(kSelfStart));
      ASSERT_TRUE(host.Send(Chunk(kSelfProgram, 0)));  // at once, not waiting for the held acknowledge
    }
    // The device records the breach and carries on: both the command and the chunk still get their
    // acknowledge.
    EXPECT_EQ(host.Read(2, 3000), (Bytes{0x00, 0x00}));
    host.Close();
    const Record record = device.WaitRecord();
    // The violation is pinned to the answer that was overtaken and gives the number of bytes that
    // came too early.
    EXPECT_TRUE(HasViolation(record, "64 bytes received before the answer at self-start")) << devsim::Summary(record);
    EXPECT_EQ(record.selfProgram, Chunk(kSelfProgram, 0));
  }
}

TEST(DownloadSession, ChunkSizesShowAHostThatSplitsAChunk) {
  PtyDevice device(Quick());
  RawHost host(device.SlavePath());
  ASSERT_TRUE(host.Send(kSelfStart));
  ASSERT_EQ(host.Read(1), Bytes{0x00});
  // 12 of the 64 bytes, and the rest is not sent.
  ASSERT_TRUE(host.Send(Bytes(kSelfProgram.begin(), kSelfProgram.begin() + 12)));
  EXPECT_EQ(host.Read(1, 300), Bytes{});  // the device waits for the rest of the chunk
  host.Close();
  const Record record = device.WaitRecord();
  // The partial chunk is listed with the size that arrived, so a host that splits its writes can
  // be recognised from the record.
  EXPECT_EQ(record.chunkSizes, std::vector<size_t>{12});
  EXPECT_TRUE(HasViolation(record, "incomplete chunk of 12 bytes")) << devsim::Summary(record);
  EXPECT_TRUE(record.hostClosed);
}

TEST(DownloadSession, HangUpAfterSomeBytesIsSeenByTheHost) {
  Config config;
  // 142 bytes: the command, two whole chunks and 10 bytes of the third.
  config.hangUpAfterBytes = 4 + 64 * 2 + 10;
  PtyDevice device(config);
  {
    RawHost host(device.SlavePath());
    ASSERT_TRUE(host.Send(kSelfStart));
    ASSERT_EQ(host.Read(1), Bytes{0x00});
    for (int i = 0; i < 3; ++i) {
      // The result is not checked, because the device may hang up while the third chunk is being
      // written.
      host.Send(Chunk(kSelfProgram, i));
      const Bytes ack = host.Read(1);
      if (i < 2) {
        EXPECT_EQ(ack, Bytes{0x00});
      }
    }
    EXPECT_TRUE(host.HungUp());
  }
  const Record record = device.WaitRecord();
  EXPECT_TRUE(record.hungUp);
  EXPECT_EQ(record.bytesReceived, 4u + 64 * 2 + 10);
  // The 10 bytes before the hang-up are kept in the record: 138 in all, without the command.
  EXPECT_EQ(record.selfProgram.size(), 64u * 2 + 10);

  // A new configuration serves a new pty (the kernel may give it the same number).
  device.Reset(Config{});
  // The path is asked for again after Reset, since the earlier one belongs to a pty that is gone.
  RawHost again(device.SlavePath());
  EXPECT_EQ(devsim_test::Download(again, kSelfProgram, kImage), "");
  EXPECT_TRUE(device.WaitRecord().Clean());
}

TEST(DownloadSession, HangUpFaultInsteadOfAnAcknowledge) {
  Config config;
  config.faults[Point::ImageAck(0)] = Fault{Reply::HangUp};
  PtyDevice device(config);
  RawHost host(device.SlavePath());
  // The self start and all 14 self program chunks must have passed for this to be the first
  // exchange that fails.
  EXPECT_EQ(devsim_test::Download(host, kSelfProgram, kImage), "image chunk 0");
  EXPECT_TRUE(host.HungUp());
  const Record record = device.WaitRecord();
  EXPECT_TRUE(record.hungUp);
  EXPECT_EQ(record.failedAt, Point::ImageAck(0));
}

TEST(DownloadSession, SlowAnswerArrivesLate) {
  Config config;
  // The answer is held for 400 ms. The 0x01 is not used by a slow reply: what arrives in the end
  // is the normal 0x00.
  config.faults[Point::SelfStartAck()] = Fault{Reply::Slow, 0x01, 400};
  PtyDevice device(config);
  RawHost host(device.SlavePath());
  ASSERT_TRUE(host.Send(kSelfStart));
  // Gives up well before the 400 ms are over; the next read then picks up the same answer, so
  // nothing is lost between the two.
  EXPECT_EQ(host.Read(1, 150), Bytes{});
  EXPECT_EQ(host.Read(1, 5000), Bytes{0x00});
}

// --- version query --------------------------------------------------------------------------------

struct KindRow {
  int kind;
  // Negative when the version text carries no sub-kind.
  int subKind;
  Bytes followUp;  // the host's own table
  std::string version;
};

void PrintTo(const KindRow& row, std::ostream* out) {
  *out << "kind " << row.kind;
}

class VersionQuery : public ::testing::TestWithParam<KindRow> {};

TEST_P(VersionQuery, AnswersTheKindAndTheVersion) {
  const KindRow& row = GetParam();
  Config config;
  config.kind = row.kind;
  config.subKind = row.subKind;
  config.version = row.version;
  // The first two bytes of the kind reply can be set freely. Values other than zero show that they
  // are passed through and do not make the session a violation.
  config.kindByte0 = 0x12;
  config.kindByte1 = 0x34;
  PtyDevice device(config);
  RawHost host(device.SlavePath());
  ASSERT_TRUE(host.Send(kKindRequest));
  const Bytes kindReply = host.Read(4);
  ASSERT_EQ(kindReply.size(), 4u);
  EXPECT_EQ(kindReply[0], 0x12);
  EXPECT_EQ(kindReply[1], 0x34);
  EXPECT_EQ(kindReply[2], row.kind);
  // The kind is sent twice, in bytes 2 and 3, and a host can trust it only when the two agree.
  EXPECT_EQ(kindReply[3], row.kind);
  ASSERT_TRUE(host.Send(row.followUp));
  // 4 leading bytes and a text field of 48.
  const Bytes reply = host.Read(52, 3000);
  ASSERT_EQ(reply.size(), 52u);
  host.Close();

  Bytes text(reply.begin() + 4, reply.end());
  std::string expected = row.version.substr(0, 48);
  // A short version is padded with NULs to 48 characters. A long one was cut by the substr above,
  // as the 60 characters of the kind 5 row are.
  expected.resize(48, '\0');
  // The sub-kind overwrites byte 21 of the text, which is byte 25 of the reply, after the padding
  // has been laid down.
  if (row.subKind >= 0) expected[21] = static_cast<char>(row.subKind);
  EXPECT_EQ(std::string(text.begin(), text.end()), expected);

  const Record record = device.WaitRecord();
  EXPECT_TRUE(record.Clean()) << devsim::Summary(record);
  EXPECT_TRUE(record.kindRequestSeen);
  EXPECT_EQ(record.followUp, row.followUp);
}

// The follow-up depends on the kind: kind 3 takes eight bytes where the other rows take four, and
// kind 4 is the row with a sub-kind. The versions differ, so an answer from a wrong configuration
// would show.
INSTANTIATE_TEST_SUITE_P(Kinds, VersionQuery,
                         ::testing::Values(KindRow{11, -1, {0x00, 0xFF, 0x00, 0x01}, "V1.00"},
                                           KindRow{2, -1, {0x00, 0xFF, 0x00, 0x19}, "V2.10"},
                                           KindRow{3, -1, {0x00, 0x00, 0x00, 0x04, 0x00, 0x30, 0x0A, 0x00}, "V3.01"},
                                           KindRow{4, 2, {0x00, 0xFF, 0x00, 0x01}, "V4.00"},
                                           KindRow{5, -1, {0x00, 0xFE, 0x00, 0x0A}, std::string(60, 'x')}),
                         [](const auto& param) { return "Kind" + std::to_string(param.param.kind); });

TEST(VersionQuerySession, WrongFollowUpIsRecordedAndNotAnswered) {
  Config config;
  config.kind = 3;
  PtyDevice device(config);
  RawHost host(device.SlavePath());
  ASSERT_TRUE(host.Send(kKindRequest));
  ASSERT_EQ(host.Read(4).size(), 4u);
  // This is the right follow-up for kind 11 in the table above, but not for the kind 3 configured
  // here.
  ASSERT_TRUE(host.Send({0x00, 0xFF, 0x00, 0x01}));
  // Nothing may arrive, so this takes the full 600 ms.
  EXPECT_EQ(host.Read(52, 600), Bytes{});
  host.Close();
  const Record record = device.WaitRecord();
  EXPECT_TRUE(HasViolation(record, "unexpected follow-up 00 FF 00 01 (expected 00 00 00 04 00 30 0A 00)"))
      << devsim::Summary(record);
  EXPECT_FALSE(record.queryComplete);
}

TEST(VersionQuerySession, FollowUpAfterAKindReplyToRejectIsAViolation) {
  for (const bool differingByte3 : {false, true}) {
    Config config = Quick();
    // Two replies that a host has to reject: 7 in both bytes, which is no known kind, or a 1
    // followed by a 2, where the bytes disagree. After either one the host should send nothing
    // more.
    config.kind = differingByte3 ? 1 : 7;  // 7 is no kind of the table
    if (differingByte3) config.kindByte3 = 2;
    PtyDevice device(config);
    RawHost host(device.SlavePath());
    ASSERT_TRUE(host.Send(kKindRequest));
    ASSERT_EQ(host.Read(4).size(), 4u);
    // Would be a proper follow-up after a good kind reply; here its four bytes are themselves the
    // breach.
    ASSERT_TRUE(host.Send({0x00, 0xFF, 0x00, 0x01}));
    const Record record = device.WaitRecord();
    EXPECT_TRUE(HasViolation(record, "4 bytes received after a kind reply without a follow-up"))
        << devsim::Summary(record);
  }
}

TEST(VersionQuerySession, FaultedReplies) {
  struct Row {
    Point point;
    Fault fault;
    size_t kindBytes, versionBytes;  // what the host gets
  };
  // A kind reply cut to 2 of 4 bytes, one left out altogether, and a version reply that lacks just
  // its last byte (51 of 52).
  const Row rows[] = {
      {Point::KindReply(), {Reply::Short, 0x01, 0, 2}, 2, 0},
      {Point::KindReply(), {Reply::Silence}, 0, 0},
      {Point::VersionReply(), {Reply::Short, 0x01, 0, 51}, 4, 51},
  };
  for (const Row& row : rows) {
    Config config = Quick();
    config.faults[row.point] = row.fault;
    PtyDevice device(config);
    RawHost host(device.SlavePath());
    ASSERT_TRUE(host.Send(kKindRequest));
    EXPECT_EQ(host.Read(4, 500).size(), row.kindBytes);
    // The host can go on to the follow-up only after a whole kind reply, so the first two rows end
    // here.
    if (row.kindBytes == 4) {
      ASSERT_TRUE(host.Send({0x00, 0xFF, 0x00, 0x01}));
      EXPECT_EQ(host.Read(52, 500).size(), row.versionBytes);
    }
    host.Close();
    const Record record = device.WaitRecord();
    EXPECT_EQ(record.failedAt, row.point);
    // Even 51 of 52 bytes do not count as a completed query.
    EXPECT_FALSE(record.queryComplete);
    EXPECT_TRUE(record.violations.empty()) << devsim::Summary(record);
  }
}

TEST(VersionQuerySession, GarbledKindReplyNeverCarriesAKind) {
  Config config = Quick();
  config.faults[Point::KindReply()] = Fault{Reply::Garbage};
  // Several fixed seeds give different garbage, yet the same garbage on each run.
  for (uint32_t seed = 1; seed <= 5; ++seed) {
    config.seed = seed;
    PtyDevice device(config);
    RawHost host(device.SlavePath());
    ASSERT_TRUE(host.Send(kKindRequest));
    const Bytes reply = host.Read(4);
    ASSERT_EQ(reply.size(), 4u);
    // Equal bytes here could pass for a kind, so the garbage has to differ in these two places
    // whatever the seed.
    EXPECT_NE(reply[2], reply[3]);
  }
}

TEST(VersionQuerySession, RawVersionReplyIsSentVerbatim) {
  Config config;
  // One byte less than a normal reply, so padding or cutting to 52 by the device would show.
  config.rawVersionReply = Pattern(51, 0x30);
  PtyDevice device(config);
  RawHost host(device.SlavePath());
  ASSERT_TRUE(host.Send(kKindRequest));
  ASSERT_EQ(host.Read(4).size(), 4u);
  ASSERT_TRUE(host.Send({0x00, 0xFF, 0x00, 0x01}));
  // Asks for 52 and returns after 500 ms with the 51 that came.
  EXPECT_EQ(host.Read(52, 500), Pattern(51, 0x30));
}

// The version text of a kind-11 query, or "(no answer)".
std::string AskVersion(const std::string& path) {
  RawHost host(path);
  if (!host.Send(kKindRequest) || host.Read(4).size() != 4 || !host.Send({0x00, 0xFF, 0x00, 0x01})) {
    return "(no answer)";
  }
  const Bytes reply = host.Read(52);
  if (reply.size() != 52) return "(no answer)";
  return std::string(reply.begin() + 4, std::find(reply.begin() + 4, reply.end(), 0));
}

// A completed download brings the firmware's version text: another one, the same one, or (none
// given) the text as it was. A download cut short brings nothing.
TEST(VersionQuerySession, AnswersTheVersionADownloadBrought) {
  struct Row {
    std::optional<std::string> after;
    bool complete;
    std::string expected;
  };
  const Row rows[] = {
      {"V2.00", true, "V2.00"},
      {"V1.00", true, "V1.00"},
      {std::nullopt, true, "V1.00"},
      {"V2.00", false, "V1.00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.after.value_or("(none)") + (row.complete ? "" : ", cut short"));
    Config config = Quick();
    config.versionAfterDownload = row.after;
    PtyDevice device(config);
    EXPECT_EQ(AskVersion(device.SlavePath()), "V1.00");
    {
      RawHost host(device.SlavePath());
      if (row.complete) {
        EXPECT_EQ(devsim_test::Download(host, kSelfProgram, kImage), "");
      } else {
        ASSERT_TRUE(host.Send(kSelfStart));
        ASSERT_EQ(host.Read(1), Bytes{0x00});
        ASSERT_TRUE(host.Send(Chunk(kSelfProgram, 0)));
        ASSERT_EQ(host.Read(1), Bytes{0x00});
      }
    }
    EXPECT_EQ(device.WaitRecord().kind, devsim::SessionKind::VersionQuery);
    EXPECT_EQ(device.WaitRecord().downloadComplete, row.complete);
    EXPECT_EQ(AskVersion(device.SlavePath()), row.expected);
    EXPECT_EQ(device.Version(), row.expected);
    // Told a new configuration, the device answers that one's text.
    Config other = config;
    other.version = "V7.00";
    device.Reset(other);
    EXPECT_EQ(AskVersion(device.SlavePath()), "V7.00");
  }
}

// --- sessions -------------------------------------------------------------------------------------

TEST(Sessions, OnePtyServesOneHostAfterAnother) {
  PtyDevice device;
  {
    RawHost probe(device.SlavePath());  // opened and closed without a byte: no session
  }
  {
    RawHost host(device.SlavePath());
    ASSERT_TRUE(host.Send(kKindRequest));
    ASSERT_EQ(host.Read(4).size(), 4u);
    ASSERT_TRUE(host.Send({0x00, 0xFF, 0x00, 0x01}));
    ASSERT_EQ(host.Read(52).size(), 52u);
  }
  Config second;
  second.closingByte = 0x99;
  // Done before the first record has been fetched: records wait in order, and the query's is still
  // there further down.
  device.Reset(second);
  {
    RawHost host(device.SlavePath());
    EXPECT_EQ(devsim_test::Download(host, kSelfProgram, kImage), "");
  }
  const Record query = device.WaitRecord();
  EXPECT_EQ(query.kind, devsim::SessionKind::VersionQuery);
  EXPECT_TRUE(query.Clean()) << devsim::Summary(query);
  const Record download = device.WaitRecord();
  EXPECT_EQ(download.kind, devsim::SessionKind::Download);
  EXPECT_TRUE(download.Clean()) << devsim::Summary(download);
  // Two sessions, two records. A third would mean that the probe, which sent nothing, had been
  // counted as a session.
  EXPECT_TRUE(device.WaitRecord(200).timedOut);
}

TEST(Sessions, UnknownCommandIsAViolation) {
  PtyDevice device(Quick());
  RawHost host(device.SlavePath());
  // Differs from the kind request in its last byte only, so all four bytes must be compared.
  ASSERT_TRUE(host.Send({0x00, 0xCE, 0x00, 0x01}));
  EXPECT_EQ(host.Read(1, 300), Bytes{});
  host.Close();
  const Record record = device.WaitRecord();
  EXPECT_EQ(record.kind, devsim::SessionKind::Unknown);
  // The record gives the bytes as they came, which is how the offending command can be found.
  EXPECT_TRUE(HasViolation(record, "unknown command 00 CE 00 01"));
}

TEST(Points, NamesRoundTripAndBadOnesAreRejected) {
  // 13 and 255 are the highest chunk numbers, so both ends of the allowed range are held: these
  // must parse, and 14 below must not.
  for (const Point point : {Point::SelfStartAck(), Point::SelfProgramAck(13), Point::ClosingByte(),
                            Point::ImageAck(255), Point::FinalAck(), Point::KindReply(), Point::VersionReply()}) {
    EXPECT_EQ(devsim::ParsePoint(devsim::ToString(point)), point) << devsim::ToString(point);
  }
  // In turn: a number past the range, a negative one, an empty one, one left out where it is
  // needed, one given where none belongs, one on a kind reply that is not even a number, a
  // misspelt name and empty text.
  for (const char* bad : {"self-program:14", "image:-1", "image:", "image", "final:0", "kind:x", "imag:3", ""}) {
    EXPECT_FALSE(devsim::ParsePoint(bad).has_value()) << bad;
  }
}

}  // namespace

namespace {

// A descriptor the test owns, as a umockdev node's device end would be.
TEST(DeviceThreadOnAGivenDescriptor, ServesItAndLeavesTheHangUpToItsOwner) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  // Copied into a string at once, because ptsname returns a buffer that a later call may
  // overwrite.
  const std::string slave = ptsname(master);
  {
    // A new pty starts in line mode with echo: the device would see nothing of a request without a
    // newline, and the host would read its own bytes back. The settings outlast this descriptor
    // because the master stays open.
    termios raw{};  // the owner sets the line up, as umockdev's pty would be
    const int fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    close(fd);
  }
  Config config;
  config.faults[Point::VersionReply()] = Fault{Reply::HangUp};
  // Atomic because the device's thread runs the callback while the test reads the count. Declared
  // before the device, so it also outlives it.
  std::atomic<int> hangUps{0};
  // The device reports the hang-up and leaves closing to this callback. The close of the master is
  // what the host sees as the line going dead.
  devsim::DeviceThread device(master, config, [&] {
    ++hangUps;
    close(master);
  });

  RawHost host(slave);
  ASSERT_TRUE(host.Send(kKindRequest));
  ASSERT_EQ(host.Read(4).size(), 4u);
  ASSERT_TRUE(host.Send({0x00, 0xFF, 0x00, 0x01}));
  EXPECT_EQ(host.Read(52), Bytes{});
  EXPECT_TRUE(host.HungUp());
  // Waiting for the record comes before the count is read, so the session has ended by then.
  const Record record = device.WaitRecord();
  EXPECT_TRUE(record.hungUp);
  // Exactly once: a second call would close a descriptor number that may already belong to
  // something else.
  EXPECT_EQ(hangUps, 1);
  EXPECT_FALSE(device.Serving());
}

}  // namespace
