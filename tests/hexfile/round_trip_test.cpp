// Random sparse images written by objcopy and srec_cat, loaded back: the image
// must hold every chunk at its address and 0xFF everywhere else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using hexfile_test::ReadWholeFile;
using hexfile_test::TempDir;

// One run of data that belongs at address; its last byte sits at address + bytes.size() - 1. It
// must hold at least one byte, since Expected would otherwise wrap below zero for an empty chunk
// at address 0.
struct Chunk {
  std::uint32_t address;
  std::vector<std::uint8_t> bytes;
};

// A few chunks that do not overlap, some above 0x3FFF and some across a 64 KB
// boundary, below 4 MiB.
std::vector<Chunk> RandomChunks(unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<Chunk> chunks;
  std::uint32_t next = std::uniform_int_distribution<std::uint32_t>(0, 0x3000)(rng);
  const int count = std::uniform_int_distribution<int>(1, 5)(rng);
  for (int i = 0; i < count; ++i) {
    Chunk chunk;
    chunk.address = next;
    chunk.bytes.resize(std::uniform_int_distribution<std::size_t>(1, 0x9000)(rng));
    for (auto& byte : chunk.bytes) byte = static_cast<std::uint8_t>(rng());
    // The gap of at least 1 keeps the chunks in ascending order and never touching: 0x100 bytes at
    // 0x2000 with a gap of 1 put the next chunk at 0x2101, so 0x2100 has to read back as 0xFF. At
    // the largest draws the fifth chunk starts at 0x3000 + 4 * 0x69000 = 0x1A7000 and ends before
    // 0x1B0000, well under 4 MiB.
    next = chunk.address + static_cast<std::uint32_t>(chunk.bytes.size()) +
           std::uniform_int_distribution<std::uint32_t>(1, 0x60000)(rng);
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

std::vector<std::uint8_t> Expected(const std::vector<Chunk>& chunks) {
  std::uint32_t last = 0;
  for (const auto& chunk : chunks) {
    last = std::max<std::uint32_t>(last, chunk.address + static_cast<std::uint32_t>(chunk.bytes.size()) - 1);
  }
  // The image runs to the end of the last 16-byte row and is never shorter than 0x4000 bytes. A
  // last address of 0x5123 becomes 0x512F, so 0x5130 bytes; a last address of 0x1200 gives the
  // minimum of 0x4000.
  std::vector<std::uint8_t> image(std::max<std::uint32_t>(last | 0xF, 0x3FFF) + 1, 0xFF);
  for (const auto& chunk : chunks) std::copy(chunk.bytes.begin(), chunk.bytes.end(), image.begin() + chunk.address);
  return image;
}

// ASSERT_EQ can only stand in a function that returns void, so the helpers that return a path run
// their commands through this one. A failure is recorded and leaves Run alone; the caller carries
// on.
void Run(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::string Hex(std::uint32_t value) {
  return "0x" + (std::ostringstream() << std::hex << value).str();
}

// objcopy converts one chunk at a time; the files are joined with only the last
// end record kept, since the loader stops at the first.
std::string WithObjcopy(const TempDir& dir, const std::vector<std::string>& chunkFiles,
                        const std::vector<Chunk>& chunks, const std::string& format) {
  std::string joined;
  // Ascending order matters here: an Intel HEX base record stays in force until the next one, so a
  // low chunk written without a base would land on that of a higher chunk before it.
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const std::string out = chunkFiles[i] + "." + format;
    std::string command = MARDIKO_OBJCOPY;
    command += " -I binary -O " + format;
    command += " --change-addresses=" + Hex(chunks[i].address);
    command += " " + chunkFiles[i] + " " + out;
    Run(command);
    std::string text = ReadWholeFile(out);
    if (i + 1 < chunks.size()) {
      const std::string end = format == "ihex" ? ":00000001FF" : "\nS";
      // Both cases leave at on the first character of the end record, so the line end before it
      // stays and the next file starts on a fresh line. "\nS" matches one character early, hence
      // the + 1; it finds the last S line whatever its type digit.
      const std::size_t at = format == "ihex" ? text.rfind(end) : text.rfind(end) + 1;  // the S7/S8/S9 line
      text.erase(at);
    }
    joined += text;
  }
  return dir.Write("objcopy." + format, joined);
}

std::string WithSrecCat(const TempDir& dir, const std::vector<std::string>& chunkFiles,
                        const std::vector<Chunk>& chunks, const std::string& format) {
  std::string command = MARDIKO_SREC_CAT;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    // The filter and offset apply to the file named just before them, so each chunk is shifted on
    // its own. srec_cat merges them into one output, and no end records need trimming as they do
    // in WithObjcopy.
    command += " " + chunkFiles[i] + " -binary -offset " + Hex(chunks[i].address);
  }
  // The format is the tool's own option, so its dash is dropped for the extension: "-intel" gives
  // srec_cat.intel.
  std::string out = (dir.Path() / ("srec_cat." + format.substr(1))).string();
  Run(command + " -o " + out + " " + format);
  return out;
}

TEST(RoundTrip, ObjcopyAndSrecCatImages) {
  for (const unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const TempDir dir;
    const std::vector<Chunk> chunks = RandomChunks(seed);
    std::vector<std::string> chunkFiles;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      chunkFiles.push_back(
          dir.Write("chunk" + std::to_string(i) + ".bin", std::string(chunks[i].bytes.begin(), chunks[i].bytes.end())));
    }
    const std::vector<std::uint8_t> expected = Expected(chunks);
    // The same raw chunk files feed all four conversions, so a mismatch in just one of them points
    // at that tool or format rather than at the data.
    const std::vector<std::string> files = {
        WithObjcopy(dir, chunkFiles, chunks, "ihex"),
        WithObjcopy(dir, chunkFiles, chunks, "srec"),
        WithSrecCat(dir, chunkFiles, chunks, "-intel"),
        WithSrecCat(dir, chunkFiles, chunks, "-motorola"),
    };
    for (const auto& file : files) {
      SCOPED_TRACE(file);
      const hexfile_test::Loaded loaded = hexfile_test::LoadFile(file);
      ASSERT_EQ(loaded.result, 0) << (loaded.messages.empty() ? "" : loaded.messages.front());
      ASSERT_EQ(loaded.bytes.size(), expected.size());
      EXPECT_TRUE(loaded.bytes == expected);
    }
  }
}

// A dense image of several MiB, read in many blocks while the image's memory grows
// and moves: every byte must still land where it belongs.
TEST(RoundTrip, LargeDenseImage) {
  const TempDir dir;
  std::mt19937 rng(7);
  // 6 MiB from 0x100 end at 0x6000FF, already the end of a 16-byte row, so the expected image has
  // 0x600100 bytes and its first 0x100 are 0xFF.
  Chunk chunk{0x100, std::vector<std::uint8_t>(std::size_t{6} << 20)};
  for (auto& byte : chunk.bytes) byte = static_cast<std::uint8_t>(rng());
  const std::vector<Chunk> chunks = {chunk};
  const std::vector<std::string> chunkFiles = {
      dir.Write("dense.bin", std::string(chunk.bytes.begin(), chunk.bytes.end()))};
  const std::vector<std::uint8_t> expected = Expected(chunks);
  for (const std::string format : {"ihex", "srec"}) {
    SCOPED_TRACE(format);
    // With a single chunk WithObjcopy trims nothing, so the file is loaded just as objcopy wrote
    // it.
    const hexfile_test::Loaded loaded = hexfile_test::LoadFile(WithObjcopy(dir, chunkFiles, chunks, format));
    ASSERT_EQ(loaded.result, 0) << (loaded.messages.empty() ? "" : loaded.messages.front());
    ASSERT_EQ(loaded.bytes.size(), expected.size());
    EXPECT_TRUE(loaded.bytes == expected);
  }
}

}  // namespace
