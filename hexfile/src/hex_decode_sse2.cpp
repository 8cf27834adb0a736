// The decoding of digit pairs, sixteen bytes at a time with SSE2 (the x86-64
// baseline). Same results as hex_decode_scalar.cpp.
#include <emmintrin.h>

#include "hex_digits.h"

namespace {

// Each byte's digit value, 0 for a byte that is no digit (noted in bad), as the table gives it.
[[gnu::always_inline]] inline __m128i DigitValues(__m128i chars, __m128i& bad) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i digit = _mm_sub_epi8(chars, _mm_set1_epi8('0'));
  const __m128i isDigit = _mm_cmpeq_epi8(_mm_subs_epu8(digit, _mm_set1_epi8(9)), zero);
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(chars, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i isLetter = _mm_cmpeq_epi8(_mm_subs_epu8(letter, _mm_set1_epi8(5)), zero);
  bad = _mm_or_si128(bad, _mm_andnot_si128(_mm_or_si128(isDigit, isLetter), _mm_set1_epi8(-1)));
  return _mm_or_si128(_mm_and_si128(digit, isDigit), _mm_and_si128(_mm_add_epi8(letter, _mm_set1_epi8(10)), isLetter));
}

// Pairs of digit values to bytes, one in each 16-bit lane.
[[gnu::always_inline]] inline __m128i PairValues(__m128i values) {
  return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(values, _mm_set1_epi16(0x00FF)), 4), _mm_srli_epi16(values, 8));
}

// The sixteen bytes written by the 32 characters at text.
[[gnu::always_inline]] inline __m128i DecodeSixteen(const char* text, std::uint8_t* out, __m128i& bad) {
  const __m128i first = DigitValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text)), bad);
  const __m128i second = DigitValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16)), bad);
  const __m128i bytes = _mm_packus_epi16(PairValues(first), PairValues(second));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
  return bytes;
}

}  // namespace

bool DecodeBytes(const char* text, std::size_t n, std::uint8_t* out, unsigned& sum) {
  if (n < 16) return DecodePairs(text, n, out, sum);
  __m128i bad = _mm_setzero_si128();
  __m128i sums = _mm_setzero_si128();  // two 64-bit lanes of byte sums
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16)
    sums = _mm_add_epi64(sums, _mm_sad_epu8(DecodeSixteen(text + 2 * i, out + i, bad), _mm_setzero_si128()));
  unsigned total = static_cast<unsigned>(_mm_cvtsi128_si32(sums)) + static_cast<unsigned>(_mm_extract_epi16(sums, 4));
  if (i < n) {
    // The rest as the last sixteen, overlapping bytes already written with the same values.
    DecodeSixteen(text + 2 * (n - 16), out + (n - 16), bad);
    for (; i < n; ++i) total += out[i];
  }
  sum += total;
  return _mm_movemask_epi8(bad) == 0;
}
