// The image in one heap block that doubles as the data reach further. Growing
// copies what is there, so for a moment the old and the new block are both held.
#include <algorithm>
#include <cstdlib>

#include "image_memory.h"

bool ReserveImageMemory(ImageMemory& memory, std::size_t capacity) {
  memory = ImageMemory{nullptr, 0, capacity, nullptr};
  return true;
}

bool GrowImageMemory(ImageMemory& memory, std::size_t size) {
  if (size <= memory.usable) return true;
  if (size > memory.capacity) return false;
  const std::size_t wanted = std::min(memory.capacity, std::max(size, 2 * memory.usable));
  void* grown = std::realloc(memory.data, wanted);
  if (grown == nullptr) return false;
  memory.data = static_cast<std::uint8_t*>(grown);
  memory.usable = wanted;
  return true;
}

void CommitImageMemory(ImageMemory& /*memory*/, std::size_t /*from*/, std::size_t /*to*/) {}

std::uint8_t* TrimImageMemory(ImageMemory& memory, std::size_t size) {
  std::uint8_t* image = memory.data;
  if (size < memory.usable) {
    if (void* smaller = std::realloc(image, size)) image = static_cast<std::uint8_t*>(smaller);
  }
  memory = ImageMemory{};
  return image;
}

void FreeImageMemory(std::uint8_t* data, std::size_t /*size*/) {
  std::free(data);
}

void DropImageMemory(ImageMemory& memory) {
  std::free(memory.data);
  memory = ImageMemory{};
}
