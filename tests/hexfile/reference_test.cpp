// The loader held against the plain reference loader (reference_loader.h) on
// files where they could part: the fuzzers' seeds, and files of a few MiB that
// mix every kind of line so that bases, long lines and CR LF ends fall across
// the loader's read blocks.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "hexfile/firmware_image.h"
#include "reference_loader.h"
#include "test_support.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

using hexfile_test::HexLine;
using hexfile_test::LoadReference;
using hexfile_test::ReferenceLoad;
using hexfile_test::SLine;
using hexfile_test::TempDir;

// Loads path and checks it against the reference load of its content; returns the reference's.
ReferenceLoad ExpectAgreement(const std::string& path) {
  const ReferenceLoad reference = LoadReference(hexfile_test::ReadWholeFile(path));
  hexfile_test::RecordingBox box;
  FirmwareImage image{};
  const int result = LoadHexImage(path, image, box);
  EXPECT_EQ(result == 0, reference.ok);
  EXPECT_EQ(box.messages, reference.ok ? std::vector<std::string>{} : std::vector<std::string>{reference.message});
  if (result == 0) {
    const ImageBufferGuard guard(image);
    EXPECT_EQ(image.lastAddress, reference.lastAddress);
    EXPECT_TRUE(hexfile_test::SameImage(reference, image.buffer, image.lastAddress)) << "the images differ";
  }
  return reference;
}

#if defined(MARDIKO_HEXFILE_CORPUS)
TEST(Reference, AgreesOnTheFuzzSeeds) {
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(MARDIKO_HEXFILE_CORPUS)) {
    SCOPED_TRACE(entry.path().filename().string());
    ExpectAgreement(entry.path().string());
    ++files;
  }
  EXPECT_GT(files, 0u);
}
#endif

enum class Ending { None, Fault, EndRecord, Eof };

// What a file of a few MiB may hold, mixed at random: Intel HEX data under type 2
// and type 4 bases that change now and then, S1/S2/S3 records, records that
// overwrite earlier ones, blank and comment lines, lines far longer than a piece,
// CR LF and lone CR endings.
std::string MixedFile(std::uint32_t seed, Ending ending) {
  std::mt19937 rng(seed);
  const auto below = [&rng](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
  const std::size_t endAt = std::size_t{2} << 20;
  std::string text;
  std::uint32_t offset = 0;
  std::vector<std::uint8_t> data;
  while (text.size() < (std::size_t{3} << 20)) {
    std::string line;
    const std::uint32_t kind = below(100);
    data.resize(1 + below(32));
    for (auto& byte : data) byte = static_cast<std::uint8_t>(rng());
    if (kind < 55) {
      line = HexLine(0, static_cast<std::uint16_t>(offset), data) + "\n";
      offset = (offset + static_cast<std::uint32_t>(data.size())) & 0xFFFF;
    } else if (kind < 58) {
      line = HexLine(4, 0, {0, static_cast<std::uint8_t>(below(64))}) + "\n";
    } else if (kind < 59) {
      line = HexLine(2, 0, {static_cast<std::uint8_t>(below(256)), 0}) + "\n";
    } else if (kind < 62) {
      offset = below(0x10000);  // a jump, and at times back over earlier data
    } else if (kind < 80) {
      const int type = 1 + static_cast<int>(below(3));
      line = SLine(type, below(type == 1 ? 0x10000 : 0x400000), data) + "\n";
    } else if (kind < 88) {
      line = "\n";
    } else if (kind < 96) {
      line = ";" + std::string(below(120), 'x') + "\n";
    } else {
      // Cut into pieces of 539, the last of them at times a record of its own.
      const std::size_t pieces = 1 + below(3);
      line = ";" + std::string(below(2) == 0 ? 539 * pieces - 1 : 400 + below(1600), 'x');
      line += below(2) == 0 ? SLine(3, below(0x400000), data) + "\n" : std::string("\n");
    }
    const std::uint32_t end = below(10);
    if (end < 2 && !line.empty() && line.back() == '\n') line.insert(line.size() - 1, "\r");
    if (end == 2 && line.size() > 1 && line[0] == ';') line.insert(line.size() - 1, "\r;");  // a lone CR
    text += line;
    if (ending != Ending::None && text.size() > endAt && text.size() - line.size() <= endAt) {
      if (ending == Ending::Fault) text += ":0400100001020304E3\n";  // a bad checksum
      if (ending == Ending::EndRecord) text += ":00000001FF\n";
      if (ending == Ending::Eof) text += "\x1A";
      // Whatever follows must not count, bad records among it.
      if (ending != Ending::Fault) text += ":0400100001020304E3\nS1 junk\n";
    }
  }
  return text;
}

TEST(Reference, AgreesOnLargeMixedFiles) {
  const TempDir dir;
  const std::vector<std::pair<std::uint32_t, Ending>> cases = {
      {1, Ending::None}, {2, Ending::None}, {3, Ending::Fault}, {4, Ending::EndRecord}, {5, Ending::Eof}};
  for (const auto& [seed, ending] : cases) {
    SCOPED_TRACE(seed);
    const ReferenceLoad reference = ExpectAgreement(dir.Write("mixed.hex", MixedFile(seed, ending)));
    // Agreement on a load that fails for both, or on an empty image, would show little.
    if (ending == Ending::Fault) {
      EXPECT_EQ(reference.message.rfind("checksum error in line ", 0), 0u) << reference.message;
    } else {
      EXPECT_TRUE(reference.ok) << reference.message;
      EXPECT_GT(reference.bytes.size(), std::size_t{1} << 18);
    }
  }
}

}  // namespace
