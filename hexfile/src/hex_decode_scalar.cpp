// The decoding of digit pairs and the byte sum without SIMD: for targets without
// SSE2 and for builds with MARDIKO_SIMD off.
#include "hex_digits.h"

bool DecodeBytes(const char* text, std::size_t n, std::uint8_t* out) {
  return DecodePairs(text, n, out);
}

unsigned ByteSum(const std::uint8_t* bytes, std::size_t n) {
  return SumBytes(bytes, n);
}
