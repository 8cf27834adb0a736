// The image in one anonymous mapping that mremap grows: pages are committed as
// they are first written and moving the mapping moves no bytes, so growing never
// copies and the address space taken follows the image, not the 256 MiB bound.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "image_memory.h"

#if defined(__SANITIZE_ADDRESS__)
#define MARDIKO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MARDIKO_ASAN 1
#endif
#endif
#if defined(MARDIKO_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr std::size_t kFirstMapping = std::size_t{1} << 20;

std::size_t PageRounded(std::size_t size) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return (size + page - 1) / page * page;
}

void SmallPages(void* block, std::size_t size) {
#if defined(MADV_NOHUGEPAGE)
  // Whatever the system's default: the cost of a fresh huge page depends on the
  // machine's memory state, and the image is written once, front to back.
  madvise(block, size, MADV_NOHUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}

}  // namespace

bool ReserveImageMemory(ImageMemory& memory, std::size_t capacity) {
  memory = ImageMemory{nullptr, 0, capacity};
  return true;
}

bool GrowImageMemory(ImageMemory& memory, std::size_t size) {
  if (size <= memory.usable) return true;
  if (size > memory.capacity) return false;
  // An eighth more each time: few moves, and the address space never runs far ahead of the image.
  const std::size_t wanted =
      PageRounded(std::min(memory.capacity, std::max({size, memory.usable + memory.usable / 8, kFirstMapping})));
  void* block = memory.data == nullptr
                    ? mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                    : mremap(memory.data, memory.usable, wanted, MREMAP_MAYMOVE);
  if (block == MAP_FAILED) return false;
  SmallPages(block, wanted);
  memory.data = static_cast<std::uint8_t*>(block);
  memory.usable = wanted;
  return true;
}

void CommitImageMemory(ImageMemory& memory, std::size_t from, std::size_t to) {
#if defined(MADV_POPULATE_WRITE)
  // Pages already present are left alone; an older kernel refuses the advice, and then the
  // pages simply fault in as they are written.
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t begin = from / page * page;
  madvise(memory.data + begin, PageRounded(to) - begin, MADV_POPULATE_WRITE);
#else
  (void)memory;
  (void)from;
  (void)to;
#endif
}

std::uint8_t* TrimImageMemory(ImageMemory& memory, std::size_t size) {
  std::uint8_t* const image = memory.data;
  const std::size_t kept = PageRounded(size);
  if (kept < memory.usable) munmap(image + kept, memory.usable - kept);
#if defined(MARDIKO_ASAN)
  // The rest of the last page is no part of the image.
  ASAN_POISON_MEMORY_REGION(image + size, kept - size);
#endif
  memory = ImageMemory{};
  return image;
}

void FreeImageMemory(std::uint8_t* data, std::size_t size) {
  if (data == nullptr) return;
  const std::size_t kept = PageRounded(size);
#if defined(MARDIKO_ASAN)
  ASAN_UNPOISON_MEMORY_REGION(data + size, kept - size);
#endif
  munmap(data, kept);
}

void DropImageMemory(ImageMemory& memory) {
  if (memory.data != nullptr) munmap(memory.data, memory.usable);
  memory = ImageMemory{};
}
