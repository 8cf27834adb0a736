#pragma once

#include <cstddef>
#include <cstdint>

// Memory for an image that grows while the file is read, one implementation per
// OS. usable bytes at data can be written; Grow makes more of them usable and may
// move data. Nothing here fills or copies image bytes beyond what Grow must keep.
struct ImagePager;  // per OS: what makes pages present ahead of the writes, if anything

struct ImageMemory {
  std::uint8_t* data = nullptr;
  std::size_t usable = 0;
  std::size_t capacity = 0;  // the most Grow will ever give
  ImagePager* pager = nullptr;
};

// Prepares for up to capacity bytes; false when even that fails.
bool ReserveImageMemory(ImageMemory& memory, std::size_t capacity);
// At least size (<= capacity) usable bytes, the first usable ones kept; false when out of memory.
bool GrowImageMemory(ImageMemory& memory, std::size_t size);
// Asks for the pages of [from, to) (usable bytes) to be present before they are
// written, in one go rather than a fault per page, and may go on ahead of them
// in the background; only a hint.
void CommitImageMemory(ImageMemory& memory, std::size_t from, std::size_t to);
// Hands the first size bytes (all usable) over as the image and gives back the
// rest; the image is released with FreeImageMemory(image, size).
std::uint8_t* TrimImageMemory(ImageMemory& memory, std::size_t size);
void FreeImageMemory(std::uint8_t* data, std::size_t size);
// Releases what Reserve and Grow took, for a load that fails.
void DropImageMemory(ImageMemory& memory);
