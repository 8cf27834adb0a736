// The digit decoding and the line-end search, sixteen bytes at a time with SSE2
// (the x86-64 baseline), and the CRC-32 folded 64 bytes at a time with
// carry-less multiplication where the processor has it (checked when first
// used). Same results as its twin simd_scalar.cpp.
#include <emmintrin.h>
#include <wmmintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "crc32_slicing.h"
#include "hex_digits.h"
#include "hexfile/crc32.h"
#include "piece_reader.h"

namespace mardiko {

namespace {

// Each byte's digit value; a byte that is no digit gives some value and a
// nonzero byte in bad, and DecodeBytes then decodes its text again by the table.
[[gnu::always_inline]] inline __m128i DigitValues(__m128i chars, __m128i& bad) {
  const __m128i digit = _mm_sub_epi8(chars, _mm_set1_epi8('0'));
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(chars, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  // Zero where digit is 0-9 or letter is 0-5. For a digit the letter form is
  // above 0xC0, for a letter the digit form above 0x10: the smaller is the value.
  bad =
      _mm_or_si128(bad, _mm_min_epu8(_mm_subs_epu8(digit, _mm_set1_epi8(9)), _mm_subs_epu8(letter, _mm_set1_epi8(5))));
  return _mm_min_epu8(digit, _mm_adds_epu8(letter, _mm_set1_epi8(10)));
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
  bool digits = true;
  if (const std::size_t rest = n - i; rest == 4) {
    // Four bytes (what an S3 record of 16 data bytes, after its 4 address bytes, leaves
    // past one vector): eight characters in the low half, the digit 0 in the high half
    // so that it decodes to nothing.
    const __m128i chars = _mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(text + 2 * i)),
                                       _mm_set_epi64x(0x3030303030303030, 0));
    const __m128i bytes = _mm_packus_epi16(PairValues(DigitValues(chars, bad)), _mm_setzero_si128());
    const auto four = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
    std::memcpy(out + i, &four, 4);
    total += static_cast<unsigned>(_mm_cvtsi128_si32(_mm_sad_epu8(bytes, _mm_setzero_si128())));
  } else if (rest > 0 && rest <= 8) {
    // A few bytes: cheaper one by one.
    digits = DecodePairs(text + 2 * i, rest, out + i, total);
  } else if (rest > 0) {
    // The rest as the last sixteen, overlapping bytes already written with the same values.
    DecodeSixteen(text + 2 * (n - 16), out + (n - 16), bad);
    for (; i < n; ++i) total += out[i];
  }
  // A character that is no digit makes the line fail; its bytes are then the table's, as the twin gives them.
  if (!digits || _mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) != 0xFFFF)
    return DecodePairs(text, n, out, sum);
  sum += total;
  return true;
}

// Lines are a few dozen characters: a search sixteen at a time that inlines
// into the reader beats a library call for each line.
std::size_t FindLineFeed(const char* text, std::size_t n) {
  const __m128i lf = _mm_set1_epi8('\n');
  for (std::size_t i = 0; i < n; i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    if (const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf))); hits != 0)
      return std::min(n, i + static_cast<std::size_t>(std::countr_zero(hits)));
  }
  return n;
}

namespace {

// Multiplies the two halves of x by the factors in k (x^(n+32) and x^(n-32)
// mod the polynomial, bit-reflected) and adds next: x moved n bits on, where
// it meets next, and reduced to 128 bits. n is 512 with kFold4, 128 with kFold1.
[[gnu::target("pclmul")]] inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

[[gnu::target("pclmul")]] inline __m128i Load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The CRC register (before the final inversion) after size >= 64 bytes from
// register crc. The four lanes fold 64 bytes a step, then into one; that one is
// congruent to all the data before it, so the byte-wise CRC of its 16 bytes and
// the last bytes ends where the byte-wise CRC of everything would.
[[gnu::target("pclmul")]] std::uint32_t FoldedRegister(const unsigned char* p, std::size_t size, std::uint32_t crc) {
  const __m128i kFold4 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i kFold1 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  __m128i x0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = Load(p + 16);
  __m128i x2 = Load(p + 32);
  __m128i x3 = Load(p + 48);
  for (p += 64, size -= 64; size >= 64; p += 64, size -= 64) {
    x0 = Fold(x0, kFold4, Load(p));
    x1 = Fold(x1, kFold4, Load(p + 16));
    x2 = Fold(x2, kFold4, Load(p + 32));
    x3 = Fold(x3, kFold4, Load(p + 48));
  }
  x0 = Fold(Fold(Fold(x0, kFold1, x1), kFold1, x2), kFold1, x3);
  for (; size >= 16; p += 16, size -= 16) x0 = Fold(x0, kFold1, Load(p));
  alignas(16) unsigned char folded[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(folded), x0);
  // Crc32Slicing inverts on the way in and out; the register starts from 0 here.
  const std::uint32_t afterFolded = ~Crc32Slicing(folded, sizeof folded, ~0u);
  return ~Crc32Slicing(p, size, ~afterFolded);
}

bool HasCarrylessMultiply() {
  static const bool has = __builtin_cpu_supports("pclmul") != 0;
  return has;
}

}  // namespace

std::uint32_t Crc32(const void* data, std::size_t size, std::uint32_t crc) {
  if (size < 64 || !HasCarrylessMultiply()) return Crc32Slicing(data, size, crc);
  return ~FoldedRegister(static_cast<const unsigned char*>(data), size, ~crc);
}

}  // namespace mardiko
