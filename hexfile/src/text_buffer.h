#pragma once

#include <cstdint>

// Bytes the saved copy of a file of length bytes can need. Every piece is stored
// with a terminator; a piece that ends with a LF gives its LF's place to it, and
// the others are at most one per full 539-character piece plus the last piece
// of the file, so this is always enough.
constexpr std::uint64_t TextBufferCapacity(std::uint64_t length) {
  return length + length / 539 + 2;
}
