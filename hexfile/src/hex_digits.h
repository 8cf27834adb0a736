#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>  // the x86-64 baseline; other targets use the table alone
#endif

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

inline std::uint8_t PairAt(const char* text) {
  return static_cast<std::uint8_t>(PairEntry(text));
}

#if defined(__SSE2__)
// Sixteen digits at a time: each byte's digit value, 0 for a byte that is no
// digit (noted in bad), as the table gives it.
inline __m128i DigitValues(__m128i chars, __m128i& bad) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i digit = _mm_sub_epi8(chars, _mm_set1_epi8('0'));
  const __m128i isDigit = _mm_cmpeq_epi8(_mm_subs_epu8(digit, _mm_set1_epi8(9)), zero);
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(chars, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i isLetter = _mm_cmpeq_epi8(_mm_subs_epu8(letter, _mm_set1_epi8(5)), zero);
  bad = _mm_or_si128(bad, _mm_andnot_si128(_mm_or_si128(isDigit, isLetter), _mm_set1_epi8(-1)));
  return _mm_or_si128(_mm_and_si128(digit, isDigit), _mm_and_si128(_mm_add_epi8(letter, _mm_set1_epi8(10)), isLetter));
}

// Pairs of digit values to bytes, one in each 16-bit lane.
inline __m128i PairValues(__m128i values) {
  return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(values, _mm_set1_epi16(0x00FF)), 4), _mm_srli_epi16(values, 8));
}
#endif

#if defined(__SSE2__)
// The sixteen bytes written by the 32 characters at text.
inline void DecodeSixteen(const char* text, std::uint8_t* out, __m128i& bad) {
  const __m128i first = DigitValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text)), bad);
  const __m128i second = DigitValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16)), bad);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(PairValues(first), PairValues(second)));
}
#endif

// out[0..n) from the 2n characters at text, all present; characters that are
// not hexadecimal digits read as the digit 0. Returns whether all were digits.
inline bool DecodeBytes(const char* text, std::size_t n, std::uint8_t* out) {
#if defined(__SSE2__)
  if (n >= 16) {
    __m128i bad = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) DecodeSixteen(text + 2 * i, out + i, bad);
    // The rest as the last sixteen, overlapping bytes already written with the same values.
    if (i < n) DecodeSixteen(text + 2 * (n - 16), out + (n - 16), bad);
    return _mm_movemask_epi8(bad) == 0;
  }
#endif
  unsigned seen = 0;
  for (std::size_t i = 0; i < n; ++i, text += 2) {
    const unsigned entry = PairEntry(text);
    seen |= entry;
    out[i] = static_cast<std::uint8_t>(entry);
  }
  return (seen & kPairNotHex) == 0;
}

// The 8-bit sum of bytes[0..n).
inline unsigned ByteSum(const std::uint8_t* bytes, std::size_t n) {
  unsigned sum = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  __m128i sums = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    sums = _mm_add_epi64(
        sums, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)), _mm_setzero_si128()));
  }
  sum += static_cast<unsigned>(_mm_cvtsi128_si32(sums)) + static_cast<unsigned>(_mm_extract_epi16(sums, 4));
#endif
  for (; i < n; ++i) sum += bytes[i];
  return sum & 0xFFu;
}
