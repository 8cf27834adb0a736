// The image in one anonymous mapping that mremap grows: pages are committed as
// they are first written and moving the mapping moves no bytes, so growing never
// copies and the address space taken follows the image, not the 256 MiB bound.
// Once the image passes its first mapping, a thread of its own makes the pages
// present a few MiB ahead of the writes: the kernel's zeroing of fresh pages then
// overlaps the reading and decoding instead of adding to it.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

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
// How far the pager runs ahead of the writes, and how much it asks for at a time.
constexpr std::size_t kAhead = std::size_t{4} << 20;
constexpr std::size_t kPagerStep = std::size_t{1} << 20;
constexpr std::size_t kStopPager = std::numeric_limits<std::size_t>::max();

std::size_t PageSize() {
  static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

std::size_t PageRounded(std::size_t size) {
  const std::size_t page = PageSize();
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

// Pages of [from, to) present and writable; false where the kernel does not
// know the advice (then the pages simply fault in as they are written).
bool Populate(std::uint8_t* data, std::size_t from, std::size_t to) {
#if defined(MADV_POPULATE_WRITE)
  const std::size_t begin = from / PageSize() * PageSize();
  const std::size_t end = PageRounded(to);
  return begin >= end || madvise(data + begin, end - begin, MADV_POPULATE_WRITE) == 0;
#else
  (void)data;
  (void)from;
  (void)to;
  return false;
#endif
}

}  // namespace

// Populates the mapping up to the goal the writes set, never past its usable
// bytes; growing the mapping waits for the step in hand, so the pager never
// touches a range that mremap has moved away.
struct ImagePager {
  ImagePager(std::uint8_t* data, std::size_t usable) : data_(data), usable_(usable), thread_([this] { Run(); }) {}

  ~ImagePager() {
    goal_.store(kStopPager);
    goal_.notify_one();
    thread_.join();
  }

  ImagePager(const ImagePager&) = delete;
  ImagePager& operator=(const ImagePager&) = delete;

  // Lets the mapping move and grow; the pager waits meanwhile.
  template <typename Move>
  bool Remap(Move move) {
    const std::lock_guard lock(mapping_);
    return move(data_, usable_);
  }

  void AheadOf(std::size_t written) {
    const std::size_t goal = written + kAhead;
    if (goal <= goal_.load(std::memory_order_relaxed)) return;
    goal_.store(goal);
    goal_.notify_one();
  }

 private:
  void Run() {
    std::size_t done = 0;  // [0, done) has been asked for
    for (;;) {
      const std::size_t goal = goal_.load();
      if (goal == kStopPager) return;
      bool more = false;
      {
        const std::lock_guard lock(mapping_);
        const std::size_t limit = std::min(goal, usable_);
        if (done < limit) {
          const std::size_t to = std::min(done + kPagerStep, limit);
          if (!Populate(data_, done, to)) return;  // nothing to gain here
          done = to;
          more = true;
        }
      }
      if (!more) goal_.wait(goal);
    }
  }

  std::mutex mapping_;  // held while the mapping moves, or while the pager populates it
  std::uint8_t* data_;
  std::size_t usable_;
  std::atomic<std::size_t> goal_{0};  // populate up to here, or stop
  std::thread thread_;
};

bool ReserveImageMemory(ImageMemory& memory, std::size_t capacity) {
  memory = ImageMemory{nullptr, 0, capacity, nullptr};
  return true;
}

bool GrowImageMemory(ImageMemory& memory, std::size_t size) {
  if (size <= memory.usable) return true;
  if (size > memory.capacity) return false;
  // An eighth more each time, and at least as much as the pager runs ahead: few
  // moves, and the address space never runs far ahead of the image.
  const std::size_t more = memory.data == nullptr ? kFirstMapping : memory.usable + std::max(memory.usable / 8, kAhead);
  const std::size_t wanted = PageRounded(std::min(memory.capacity, std::max(size, more)));
  const auto move = [&memory, wanted](std::uint8_t*& data, std::size_t& usable) {
    void* block = memory.data == nullptr
                      ? mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                      : mremap(memory.data, memory.usable, wanted, MREMAP_MAYMOVE);
    if (block == MAP_FAILED) return false;
    SmallPages(block, wanted);
    memory.data = data = static_cast<std::uint8_t*>(block);
    memory.usable = usable = wanted;
    return true;
  };
  if (memory.pager != nullptr) return memory.pager->Remap(move);
  std::uint8_t* data = nullptr;
  std::size_t usable = 0;
  if (!move(data, usable)) return false;
  // An image that outgrows its first mapping is large: worth a thread.
  if (usable > kFirstMapping) {
    try {
      memory.pager = new ImagePager(data, usable);
    } catch (const std::exception&) {
      // No thread (or not even its memory): the pages fault in as they are written.
    }
  }
  return true;
}

void CommitImageMemory(ImageMemory& memory, std::size_t from, std::size_t to) {
  if (memory.pager != nullptr) {
    memory.pager->AheadOf(to);
    return;
  }
  Populate(memory.data, from, to);
}

namespace {

void StopPager(ImageMemory& memory) {
  delete memory.pager;
  memory.pager = nullptr;
}

}  // namespace

std::uint8_t* TrimImageMemory(ImageMemory& memory, std::size_t size) {
  StopPager(memory);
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
  StopPager(memory);
  if (memory.data != nullptr) munmap(memory.data, memory.usable);
  memory = ImageMemory{};
}
