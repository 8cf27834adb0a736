// The decoding of digit pairs without SIMD: for targets without SSE2 and for
// builds with MARDIKO_SIMD off.
#include "hex_digits.h"

bool DecodeBytes(const char* text, std::size_t n, std::uint8_t* out, unsigned& sum) {
  return DecodePairs(text, n, out, sum);
}
