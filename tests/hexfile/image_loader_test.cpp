#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "hexfile/firmware_image.h"
#include "hexfile/messages.h"
#include "test_support.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

using hexfile_test::HexLine;
using hexfile_test::Loaded;
using hexfile_test::LoadFile;
using hexfile_test::SLine;
using hexfile_test::TempDir;

struct Span {
  std::uint32_t address;
  std::vector<std::uint8_t> bytes;
};

struct ImageRow {
  const char* name;
  std::string content;
  std::uint32_t lastAddress;
  std::vector<Span> spans;  // everything else is 0xFF
};

std::vector<std::uint8_t> Run(std::uint32_t first, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

const std::string kData4 = ":0400100001020304E2";  // 01 02 03 04 at 0x0010

std::vector<ImageRow> ImageRows() {
  const std::string longComment(600, '#');
  const std::vector<std::uint8_t> bytes32 = Run(0x40, 0x20);
  return {
      {"empty file", "", 0x3FFF, {}},
      {"end record only", ":00000001FF\n", 0x3FFF, {}},
      {"one data record", kData4 + "\n", 0x3FFF, {{0x10, {1, 2, 3, 4}}}},
      {"highest byte at 0x3FF0", HexLine(0, 0x3FF0, {7}) + "\n", 0x3FFF, {{0x3FF0, {7}}}},
      {"highest byte at 0x4000", HexLine(0, 0x4000, {7}) + "\n", 0x400F, {{0x4000, {7}}}},
      {"highest byte at 0x4010", HexLine(0, 0x400F, {7, 8}) + "\n", 0x401F, {{0x400F, {7, 8}}}},
      {"data high up, none low", HexLine(0, 0x8000, {9}) + "\n", 0x800F, {{0x8000, {9}}}},
      {"segment base", ":020000021000EC\n" + HexLine(0, 0x0010, {5, 6}) + "\n", 0x1001F, {{0x10010, {5, 6}}}},
      {"linear base", ":020000040001F9\n" + HexLine(0, 0x0000, {5}) + "\n", 0x1000F, {{0x10000, {5}}}},
      {"base moves back down",
       ":020000040002F8\n" + HexLine(0, 0x0000, {1}) + "\n:020000040000FA\n" + HexLine(0, 0x0020, {2}) + "\n",
       0x2000F,
       {{0x20000, {1}}, {0x0020, {2}}}},
      {"record crosses 64 KB, no wrap", HexLine(0, 0xFFF0, bytes32) + "\n", 0x1000F, {{0xFFF0, bytes32}}},
      {"segment record crosses its 64 KB",
       ":02000002F0000C\n" + HexLine(0, 0xFFF8, Run(0, 16)) + "\n",
       0x10000F,
       {{0xFFFF8, Run(0, 16)}}},
      {"S-records", "S0030000FC\nS107100001020304DE\nS9030000FC\n", 0x3FFF, {{0x1000, {1, 2, 3, 4}}}},
      {"S2 and S3 are absolute, no base",
       ":020000040001F9\n" + SLine(2, 0x012345, {0xAA}) + "\n" + SLine(3, 0x00054321, {0xBB, 0xCC}) + "\n",
       0x5432F,
       {{0x12345, {0xAA}}, {0x54321, {0xBB, 0xCC}}}},
      {"S1 of count 3 changes nothing", "S1030000FC\nS1031000EC\n", 0x3FFF, {}},
      // Counts too short to hold the address: well-formed records without data.
      {"S1 of count 1 or 2 changes nothing", "S101FE\nS10200FD\n", 0x3FFF, {}},
      {"nothing after an S9 of count 2", "S90200FD\n" + SLine(1, 0, {1}) + "\n", 0x3FFF, {}},
      {"Intel data record of count 0", ":00500000B0\n", 0x3FFF, {}},
      {"later record wins",
       kData4 + "\n" + HexLine(0, 0x0011, {0xA0, 0xA1}) + "\n" + SLine(1, 0x13, {0xB0}) + "\n",
       0x3FFF,
       {{0x10, {1, 0xA0, 0xA1, 0xB0}}}},
      {"nothing after an Intel end record",
       kData4 + "\n:00000001FF\n" + HexLine(0, 0x8000, {1}) + "\n",
       0x3FFF,
       {{0x10, {1, 2, 3, 4}}}},
      {"nothing after S9",
       "S107100001020304DE\nS9030000FC\n" + SLine(1, 0x9000, {1}) + "\n",
       0x3FFF,
       {{0x1000, {1, 2, 3, 4}}}},
      {"nothing after S8", SLine(8, 0, {}) + "\n" + SLine(1, 0, {1}) + "\n", 0x3FFF, {}},
      {"nothing after S7", SLine(7, 0, {}) + "\n" + SLine(1, 0, {1}) + "\n", 0x3FFF, {}},
      {"not checked after the end record", ":00000001FF\n:0400100001020304E3\nS1 garbage\n", 0x3FFF, {}},
      {"lines that are no records",
       "\xEF\xBB\xBF" + kData4 + "\n; comment\n    \ns107100001020304DE\nSome text\n" + HexLine(0, 0x20, {9}) + "\n",
       0x3FFF,
       {{0x20, {9}}}},
      {"trailing spaces, CR and blank lines",
       "\n\n" + kData4 + "   \r\r\n\n" + HexLine(0, 0x20, {9}) + "\t\n",
       0x3FFF,
       {{0x10, {1, 2, 3, 4}}, {0x20, {9}}}},
      {"CR LF line ends", kData4 + "\r\n:00000001FF\r\n", 0x3FFF, {{0x10, {1, 2, 3, 4}}}},
      {"0x1A ends the file", kData4 + "\n\x1A" + HexLine(0, 0x20, {9}) + "\n", 0x3FFF, {{0x10, {1, 2, 3, 4}}}},
      {"0x1A inside a line",
       kData4 +
           "\x1A"
           "junk\n" +
           HexLine(0, 0x20, {9}) + "\n",
       0x3FFF,
       {{0x10, {1, 2, 3, 4}}}},
      {"last line without LF", HexLine(0, 0x20, {9}) + "\n" + kData4, 0x3FFF, {{0x10, {1, 2, 3, 4}}, {0x20, {9}}}},
      {"zero byte ends a piece's text",
       kData4 + std::string("\0:junk", 6) + "\n" + std::string("\0", 1) + "junk\n" + HexLine(0, 0x20, {9}) + "\n",
       0x3FFF,
       {{0x10, {1, 2, 3, 4}}, {0x20, {9}}}},
      {"long comment line", longComment + "\n" + kData4 + "\n", 0x3FFF, {{0x10, {1, 2, 3, 4}}}},
      // A line is read in pieces of 539 characters, each one a line of its own.
      {"record that starts a second piece", std::string(539, ' ') + kData4 + "\n", 0x3FFF, {{0x10, {1, 2, 3, 4}}}},
      {"record cut by the piece boundary", std::string(538, ' ') + kData4 + "\n", 0x3FFF, {}},
      // The image grows as the data reach up, its memory moving more than once on the way:
      // what was placed before a move is still there, the gaps are 0xFF, and a record back
      // down lands in the part already laid out.
      {"image that grows in steps, then data back down",
       SLine(3, 0x10, {1}) + "\n" + SLine(3, 0x2FFFFF, {2, 3}) + "\n" + SLine(3, 0x9ABCDE, {4}) + "\n" +
           SLine(3, 0x17FFFF0, {5}) + "\n" + SLine(3, 0x200000, {6}) + "\n",
       0x17FFFFF,
       {{0x10, {1}}, {0x2FFFFF, {2, 3}}, {0x9ABCDE, {4}}, {0x17FFFF0, {5}}, {0x200000, {6}}}},
      {"Intel HEX and S-records mixed",
       kData4 + "\n" + SLine(1, 0x2000, {7}) + "\n:00000001FF\n",
       0x3FFF,
       {{0x10, {1, 2, 3, 4}}, {0x2000, {7}}}},
  };
}

class ImageCases : public ::testing::TestWithParam<ImageRow> {};

TEST_P(ImageCases, BuildsTheImage) {
  const ImageRow& row = GetParam();
  const TempDir dir;
  const Loaded loaded = LoadFile(dir.Write("fw.hex", row.content));
  ASSERT_EQ(loaded.result, 0) << (loaded.messages.empty() ? "" : loaded.messages.front());
  EXPECT_TRUE(loaded.messages.empty());
  EXPECT_EQ(loaded.startAddress, 0u);
  ASSERT_EQ(loaded.lastAddress, row.lastAddress);
  std::vector<std::uint8_t> expected(std::size_t{row.lastAddress} + 1, 0xFF);
  for (const Span& span : row.spans) {
    for (std::size_t i = 0; i < span.bytes.size(); ++i) expected[span.address + i] = span.bytes[i];
  }
  ASSERT_EQ(loaded.bytes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(loaded.bytes[i], expected[i]) << "at address 0x" << std::hex << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Loader, ImageCases, ::testing::ValuesIn(ImageRows()),
                         [](const ::testing::TestParamInfo<ImageRow>& rowInfo) {
                           std::string name;
                           for (const char c : std::string(rowInfo.param.name)) {
                             if (std::isalnum(static_cast<unsigned char>(c)) != 0) name += c;
                           }
                           return name;
                         });

struct FailureRow {
  std::string content;
  std::string message;
};

// The error code that goes with each message the loader shows.
LoadError ErrorForMessage(const std::string& message) {
  const std::vector<std::pair<std::string_view, LoadError>> prefixes = {
      {kMsgSelectHexFile, LoadError::NoPath},          {kMsgFileOpenError, LoadError::CannotOpen},
      {kMsgFileLengthError, LoadError::NoLength},      {kMsgMemoryAllocationError, LoadError::OutOfMemory},
      {kMsgFileReadError, LoadError::ReadFailed},      {kMsgBadCharacterInLine, LoadError::BadCharacter},
      {kMsgTooShortInLine, LoadError::TooShort},       {kMsgBadCountInLine, LoadError::BadCount},
      {kMsgBadChecksumInLine, LoadError::BadChecksum},
  };
  for (const auto& [prefix, error] : prefixes) {
    if (message.starts_with(prefix)) return error;
  }
  return LoadError::None;
}

// Every failure shows one message, returns its error code and leaves the
// caller's record as it was.
void ExpectFailure(const std::string& path, const std::string& message) {
  hexfile_test::RecordingBox box;
  std::uint8_t sentinel = 0;
  FirmwareImage image{0x1234, 0x5678, &sentinel};
  EXPECT_EQ(LoadHexImage(path, image, box), -1);
  EXPECT_EQ(box.messages, std::vector<std::string>{message});
  EXPECT_EQ(image.startAddress, 0x1234u);
  EXPECT_EQ(image.lastAddress, 0x5678u);
  EXPECT_EQ(image.buffer, &sentinel);

  hexfile_test::RecordingBox again;
  EXPECT_EQ(LoadFirmwareImage(path, image, again), ErrorForMessage(message)) << message;
  EXPECT_NE(ErrorForMessage(message), LoadError::None) << message;
  EXPECT_EQ(image.buffer, &sentinel);
}

TEST(Loader, RecordFaultsNameTheFileLine) {
  const std::vector<FailureRow> rows = {
      {kData4 + "\n; note\n:0400100001020304E3\n", "checksum error in line 3."},
      {"S0030000FC\nS107100001020304DF\n", "checksum error in line 2."},
      {":0400100001020304\n", "record too short in line 1."},
      {kData4 + "\nS10710000102\n", "record too short in line 2."},
      {":04001000010G0304E2\n", "invalid character in line 1."},
      {"\n\nS1071000010X0304DE\n", "invalid character in line 3."},
      {":0100000210ED\n", "count error in line 1."},
      {":03000004000100F8\n", "count error in line 1."},
      // Lines of the file are counted, not pieces, CR LF or not; a lone CR ends no line.
      {std::string(1200, '#') + "\n" + kData4 + "\r\n:0400100001020304E3\r\n", "checksum error in line 3."},
      {kData4 + "\r" + kData4 + "\n:0400\n", "record too short in line 2."},
      // A bad record after good ones fails the whole load: nothing is placed.
      {kData4 + "\n" + HexLine(0, 0x8000, {1}) + "\n:0400100001020304E3", "checksum error in line 3."},
      // CR LF reads as LF, so a short record stays short; a lone CR is a character of the line.
      {":0400100001020304\r\n", "record too short in line 1."},
      {kData4 + "\n:04001000010203\r\x1A", "invalid character in line 2."},
      // A zero byte ends the line's text: both passes see the same short record.
      {std::string(":0400100001") + '\0' + "020304E2\n", "record too short in line 1."},
  };
  const TempDir dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    ExpectFailure(dir.Write("bad.hex", row.content), row.message);
  }
}

TEST(Loader, FailsBeforeTouchingTheFile) {
  const TempDir dir;
  ExpectFailure("", std::string(kMsgSelectHexFile));
  ExpectFailure((dir.Path() / "missing.hex").string(), std::string(kMsgFileOpenError));
  ExpectFailure(dir.Path().string(), std::string(kMsgFileOpenError));
}

// A named pipe has no length, and the loader must not wait for a writer that
// may never come (the window would hang on "Start").
TEST(Loader, NamedPipeFailsWithoutWaiting) {
  const TempDir dir;
  const std::string fifo = (dir.Path() / "pipe.hex").string();
  if (!FileSystemHasNamedPipes()) GTEST_SKIP() << "this system's file systems have no named pipes";
  ASSERT_TRUE(MakeNamedPipe(fifo));
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  // Detached, so that a load that hangs fails this test instead of blocking the run.
  std::thread([fifo, done] {
    ExpectFailure(fifo, std::string(kMsgFileLengthError));
    done->set_value();
  }).detach();
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the load waits on the pipe";
}

// Images up to 256 MiB; above, and where an address sum would pass 32 bits,
// "Memory allocation error." before any image is allocated.
TEST(Loader, ImageSizeBound) {
  const TempDir dir;
  const std::vector<FailureRow> tooLarge = {
      {":020000041000EA\n" + HexLine(0, 0, {1}) + "\n", "Memory allocation error."},
      {SLine(3, 0xFFFFFFF0, {1}) + "\n", "Memory allocation error."},
      {":02000004FFFFFC\n" + HexLine(0, 0xFFF0, {1}) + "\n", "Memory allocation error."},
      // Sums in 64 bits: these would wrap to low addresses in 32.
      {SLine(3, 0xFFFFFFFF, {1, 2}) + "\n", "Memory allocation error."},
      {":02000004FFFFFC\n" + HexLine(0, 0xFFFF, {1, 2}) + "\n", "Memory allocation error."},
  };
  for (const auto& row : tooLarge) {
    SCOPED_TRACE(row.content);
    ExpectFailure(dir.Write("big.hex", row.content), row.message);
  }

  const Loaded largest = LoadFile(dir.Write("largest.hex", SLine(3, 0x0FFFFFF0, {0x42}) + "\n" + kData4 + "\n"));
  ASSERT_EQ(largest.result, 0);
  EXPECT_EQ(largest.lastAddress, 0x0FFFFFFFu);
  ASSERT_EQ(largest.bytes.size(), std::size_t{1} << 28);
  EXPECT_EQ(largest.bytes[0x0FFFFFF0], 0x42);
  EXPECT_EQ(largest.bytes[0x10], 1);
  EXPECT_EQ(largest.bytes[0x0FFFFFF1], 0xFF);
  EXPECT_EQ(largest.bytes[0x0FFFFFFF], 0xFF);
}

// The file is read in large blocks: a CR that ends one block still pairs with
// the LF that starts the next, and a lone one is still kept.
TEST(Loader, LineEndsAcrossReadBlocks) {
  const TempDir dir;
  for (const std::size_t boundary : {std::size_t{1} << 16, std::size_t{1} << 18, std::size_t{1} << 20}) {
    for (const bool lone : {false, true}) {
      SCOPED_TRACE(std::to_string(boundary) + (lone ? " lone CR" : " CR LF"));
      // Comment lines of 100 bytes, then one that ends where the short record
      // must begin so that its CR is the last byte before the boundary.
      const std::string shortRecord = ":0400100001020304";
      std::string content;
      std::size_t lines = 0;
      while (content.size() + 100 + shortRecord.size() + 1 < boundary) {
        content += std::string(99, ';') + "\n";
        ++lines;
      }
      content += std::string(boundary - content.size() - shortRecord.size() - 2, ';') + "\n";
      content += shortRecord + (lone ? "\rE2\n" : "\r\n");
      ASSERT_EQ(content[boundary - 1], '\r');
      const std::string line = std::to_string(lines + 2);
      ExpectFailure(dir.Write("blocks.hex", content),
                    (lone ? "invalid character in line " : "record too short in line ") + line + ".");
    }
  }
}

// Long lines cut into full pieces without a LF, and a last line without one.
TEST(Loader, PiecesWithoutLineFeeds) {
  const TempDir dir;
  for (const std::size_t length : {std::size_t{1}, std::size_t{538}, std::size_t{539}, std::size_t{540},
                                   std::size_t{1078}, std::size_t{1079}, std::size_t{539 * 40}}) {
    SCOPED_TRACE(length);
    const Loaded loaded = LoadFile(dir.Write("long.hex", std::string(length, 'x')));
    ASSERT_EQ(loaded.result, 0);
    EXPECT_EQ(loaded.lastAddress, 0x3FFFu);
  }
  // Pieces of 539 with a record in the last one, which has no LF.
  const Loaded loaded = LoadFile(dir.Write("long.hex", std::string(539 * 3, 'x') + kData4));
  ASSERT_EQ(loaded.result, 0);
  EXPECT_EQ(loaded.bytes[0x10], 1);
}

// Line ends found sixteen bytes at a time: lines whose LF falls on each side
// of a vector edge, in LF and CR LF files, still count as one line each.
TEST(Loader, LineFeedsAtVectorEdges) {
  const TempDir dir;
  for (const std::size_t length : {0u, 1u, 14u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 48u, 63u, 64u, 537u, 538u}) {
    for (const bool crlf : {false, true}) {
      SCOPED_TRACE(std::to_string(length) + (crlf ? " CR LF" : " LF"));
      const std::string end = crlf ? "\r\n" : "\n";
      std::string content;
      for (int i = 0; i < 40; ++i) content += std::string(length, ';') + end;
      ExpectFailure(dir.Write("edges.hex", content + ":0400100001020304" + end), "record too short in line 41.");
    }
  }
}

// A file of more than one read block: what happens in a later block (a 0x1A, a
// zero byte in a piece carried over a block's edge, a bad record, an end record
// with much more file behind it) reads as it does in a file of one block.
TEST(Loader, LaterReadBlocks) {
  const TempDir dir;
  constexpr std::size_t kBlock = std::size_t{1} << 18;
  // Comment lines up to at, so that what follows starts at byte at of the file.
  const auto padTo = [](std::size_t at, std::size_t& lines) {
    std::string text;
    lines = 0;
    while (text.size() + 100 + 2 <= at) {
      text += std::string(99, ';') + "\n";
      ++lines;
    }
    text += std::string(at - text.size() - 1, ';') + "\n";
    ++lines;
    return text;
  };
  const std::string data = HexLine(0, 0x20, {9});
  // A zero byte cuts a record short (else it would be an invalid character).
  const std::string cutRecord = ":04001000" + std::string("\0", 1) + "01020304E2\n";
  std::size_t lines = 0;
  // The zero is the last byte carried over a block's edge, the first byte after it, or inside a block.
  for (const std::size_t at : {3 * kBlock - 10, 3 * kBlock - 9, 7 * kBlock + 3}) {
    SCOPED_TRACE(at);
    const std::string before = padTo(at, lines);
    const std::string next = std::to_string(lines + 1) + ".";

    ExpectFailure(dir.Write("zero.hex", before + cutRecord), "record too short in line " + next);
    ExpectFailure(dir.Write("bad.hex", before + data.substr(0, data.size() - 1) + "0\n"),
                  "checksum error in line " + next);

    const Loaded cut = LoadFile(dir.Write("eof.hex", before + kData4 + "\n\x1A" + "junk\n"));
    ASSERT_EQ(cut.result, 0);
    EXPECT_EQ(cut.bytes[0x10], 1);

    std::string tail;
    while (tail.size() < 3 * kBlock) tail += "not a record, and never read as one\n";
    const Loaded ended = LoadFile(dir.Write("end.hex", before + kData4 + "\n:00000001FF\n" + tail + "S1 junk\n"));
    ASSERT_EQ(ended.result, 0);
    EXPECT_EQ(ended.bytes[0x10], 1);
  }
}

}  // namespace
