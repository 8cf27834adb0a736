#pragma once

#include <cstddef>
#include <cstdint>

namespace mardiko {

// Crc32 (hexfile/crc32.h) a table lookup a byte, sixteen bytes a step: the
// whole of it without SIMD, and what the SIMD folding leaves over.
std::uint32_t Crc32Slicing(const void* data, std::size_t size, std::uint32_t crc);

}  // namespace mardiko
