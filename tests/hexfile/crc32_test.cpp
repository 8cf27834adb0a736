#include "hexfile/crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

TEST(Crc32, KnownValues) {
  EXPECT_EQ(Crc32("", 0), 0x00000000u);
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
  const std::vector<unsigned char> blank(0x4000, 0xFF);
  EXPECT_EQ(Crc32(blank.data(), blank.size()), 0x690B37D3u);
}

TEST(Crc32, ContinuesAcrossPieces) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += static_cast<char>(i * 7 + 3);
  const std::uint32_t whole = Crc32(text.data(), text.size());
  for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{501}}) {
    EXPECT_EQ(Crc32(text.data() + cut, text.size() - cut, Crc32(text.data(), cut)), whole) << cut;
  }
}

// The definition, a bit at a time, against the fast paths: the SIMD folding
// takes 64 bytes a step and 16 at the end, so lengths around those, from an
// odd start, continued from a previous value.
TEST(Crc32, AgreesWithTheBitwiseDefinition) {
  const auto bitwise = [](const unsigned char* p, std::size_t size, std::uint32_t crc) {
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
      crc ^= p[i];
      for (int k = 0; k < 8; ++k) crc = (crc & 1u) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
  };
  std::vector<unsigned char> data(70000);
  std::uint32_t state = 12345;
  for (auto& byte : data) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<unsigned char>(state >> 16);
  }
  for (const std::size_t size : {63u, 64u, 65u, 79u, 80u, 127u, 128u, 129u, 143u, 255u, 4096u, 4103u, 69999u}) {
    for (const std::uint32_t previous : {0u, 0xDEADBEEFu}) {
      EXPECT_EQ(Crc32(data.data() + 1, size, previous), bitwise(data.data() + 1, size, previous))
          << size << " bytes after " << previous;
    }
  }
}

}  // namespace
