#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace mardiko {

// Digit value of every byte: 0 to 15 for 0-9, A-F and a-f, kNotHexDigit for
// anything else, with its low four bits clear so that it reads as the digit 0.
inline constexpr std::uint8_t kNotHexDigit = 0x10;

inline constexpr std::array<std::uint8_t, 256> kHexDigit = [] {
  std::array<std::uint8_t, 256> table{};
  for (auto& value : table) value = kNotHexDigit;
  for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) table[c] = static_cast<std::uint8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) table[c] = static_cast<std::uint8_t>(c - 'a' + 10);
  return table;
}();

inline std::uint8_t DigitOf(char c) {
  return kHexDigit[static_cast<unsigned char>(c)] & 0x0F;
}

inline bool IsHexDigit(char c) {
  return (kHexDigit[static_cast<unsigned char>(c)] & kNotHexDigit) == 0;
}

inline constexpr std::uint16_t kPairNotHex = 0x100;

// The byte written by each pair of characters, indexed by the first character
// plus 256 times the second, with kPairNotHex set when either is no digit. One
// lookup a byte instead of two. Built when the program starts (too many steps
// for a constant expression); nothing decodes before main.
inline const std::array<std::uint16_t, 65536> kHexPair = [] {
  std::array<std::uint16_t, 65536> table{};
  for (std::size_t first = 0; first < 256; ++first) {
    for (std::size_t second = 0; second < 256; ++second) {
      const unsigned high = kHexDigit[first];
      const unsigned low = kHexDigit[second];
      const unsigned notHex = ((high | low) & kNotHexDigit) != 0 ? kPairNotHex : 0;
      table[first | (second << 8)] = static_cast<std::uint16_t>(((high & 0x0F) << 4) | (low & 0x0F) | notHex);
    }
  }
  return table;
}();

// The pair at text[0] and text[1], both present: the byte, plus kPairNotHex.
inline unsigned PairEntry(const char* text) {
  return kHexPair[static_cast<unsigned char>(text[0]) |
                  (static_cast<unsigned>(static_cast<unsigned char>(text[1])) << 8)];
}

// The scalar decoding, one table lookup a byte; the SIMD twin uses it for
// what is shorter than a vector.
inline bool DecodePairs(const char* text, std::size_t n, std::uint8_t* out, unsigned& sum) {
  unsigned seen = 0;
  unsigned total = 0;
  for (std::size_t i = 0; i < n; ++i, text += 2) {
    const unsigned entry = PairEntry(text);
    seen |= entry;
    out[i] = static_cast<std::uint8_t>(entry);
    total += entry & 0xFFu;
  }
  sum += total;
  return (seen & kPairNotHex) == 0;
}

// out[0..n) from the 2n characters at text, all present; characters that are
// not hexadecimal digits read as the digit 0. Adds the bytes to sum (which the
// caller reads modulo 256) and returns whether all were digits. One of
// simd_scalar.cpp and simd_sse2.cpp defines it, as CMake chooses.
bool DecodeBytes(const char* text, std::size_t n, std::uint8_t* out, unsigned& sum);

}  // namespace mardiko
