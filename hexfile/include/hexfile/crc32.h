#pragma once

#include <cstddef>
#include <cstdint>

namespace mardiko {

// CRC-32 (IEEE 802.3: reflected polynomial 0xEDB88320, initial value and final
// XOR 0xFFFFFFFF), the value zlib's crc32() and `cksum -a crc32b`-style tools
// print. Pass the previous result as crc to continue over more data.
std::uint32_t Crc32(const void* data, std::size_t size, std::uint32_t crc = 0);

}  // namespace mardiko
