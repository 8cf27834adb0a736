#pragma once

#include <array>
#include <cstdint>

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

// The byte written by the two characters at text[0] and text[1], both present.
inline std::uint8_t PairAt(const char* text) {
  return static_cast<std::uint8_t>((DigitOf(text[0]) << 4) | DigitOf(text[1]));
}
