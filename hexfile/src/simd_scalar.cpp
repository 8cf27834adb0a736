// The digit decoding, the line-end search and the CRC-32 without SIMD: for
// targets without SSE2 and for builds with MARDIKO_SIMD off. simd_sse2.cpp is
// its twin.
#include <cstring>

#include "crc32_slicing.h"
#include "hex_digits.h"
#include "hexfile/crc32.h"
#include "piece_reader.h"

namespace mardiko {

bool DecodeBytes(const char* text, std::size_t n, std::uint8_t* out, unsigned& sum) {
  return DecodePairs(text, n, out, sum);
}

std::uint32_t Crc32(const void* data, std::size_t size, std::uint32_t crc) {
  return Crc32Slicing(data, size, crc);
}

std::size_t FindLineFeed(const char* text, std::size_t n) {
  const void* const found = std::memchr(text, '\n', n);
  return found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - text) : n;
}

}  // namespace mardiko
