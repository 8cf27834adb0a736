#include "span_walk.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "piece_reader.h"
#include "platform/os_services.h"

namespace {

constexpr std::size_t kCarryRoom = PieceReader::kCarryRoom;
constexpr std::size_t kMaxPiece = PieceReader::kMaxPiece;
// With fewer helpers, handing the records from thread to thread costs more
// than the helpers gain, and a file is better read ahead and decoded on the
// calling thread; beyond a few the reading thread is what the load waits for.
constexpr std::size_t kFewestHelpers = 3;
constexpr std::size_t kMostHelpers = 8;
constexpr std::uint64_t kNoBlock = std::numeric_limits<std::uint64_t>::max();

// Where text[0, size), which starts at a piece boundary, has its last one that
// leaves less than a carry room's worth behind. A piece always ends at or before
// its first LF, so the byte after every LF starts one; past the last LF the
// pieces are full ones of kMaxPiece as long as kCarryRoom bytes follow (their
// LF, if any, is at least that far on).
std::size_t LastPieceBoundary(const char* text, std::size_t size) {
  std::size_t cut = size;
  while (cut > 0 && text[cut - 1] != '\n') --cut;
  while (size - cut >= kCarryRoom) cut += kMaxPiece;
  return cut;
}

}  // namespace

class SpanWalker {
 public:
  SpanWalker(std::FILE* file, std::uint64_t length, std::size_t slots, SpanWork& work)
      : file_(file), remaining_(length), work_(work), ring_(slots) {
    for (Slot& slot : ring_)
      slot.memory.reset(new (std::nothrow) char[kCarryRoom + kReadBlockSize + kLineFeedOverread]());
  }

  bool Ready() const {
    return std::all_of(ring_.begin(), ring_.end(), [](const Slot& slot) { return slot.memory != nullptr; });
  }

  // The reading thread: fills the blocks in turn, each as soon as its slot is free.
  void Read() {
    char carry[kCarryRoom];
    std::size_t carried = 0;
    for (std::uint64_t block = 0;; ++block) {
      Slot& slot = SlotOf(block);
      {
        std::unique_lock lock(mutex_);
        slot.changed.wait(lock, [this, &slot] { return stop_ || slot.free; });
        if (stop_) return;
        slot.free = false;
      }
      char* const fresh = slot.memory.get() + kCarryRoom;
      const BlockRead read = ReadBlock(file_, fresh, kReadBlockSize, remaining_);
      char* const text = fresh - carried;
      std::memcpy(text, carry, carried);
      std::size_t size = carried + read.size;
      if (!read.last) {
        const std::size_t cut = LastPieceBoundary(text, size);
        carried = size - cut;
        std::memcpy(carry, text + cut, carried);
        size = cut;
      }
      {
        const std::lock_guard lock(mutex_);
        slot.text = text;
        slot.size = size;
        slot.last = read.last;
        slot.failed = read.failed;
        slot.block = block;
        if (read.last) lastBlock_ = block;
      }
      if (read.last) {
        // Helpers waiting for a block past the last one learn that there is none.
        NotifyAll();
        return;
      }
      slot.changed.notify_all();
    }
  }

  // A helper: decodes the next block nobody has taken, until there are no more
  // blocks or the walk stops.
  void Help() {
    for (;;) {
      std::unique_lock lock(mutex_);
      if (stop_ || next_ > lastBlock_) return;
      const std::uint64_t block = next_++;
      Slot& slot = SlotOf(block);
      slot.changed.wait(lock, [this, &slot, block] { return stop_ || slot.block == block || block > lastBlock_; });
      if (stop_ || slot.block != block) return;
      lock.unlock();
      Decode(block, slot);
      lock.lock();
      slot.decoded = true;
      lock.unlock();
      slot.changed.notify_all();
    }
  }

  // The calling thread: takes the blocks in, in turn, decoding those no helper
  // has taken, until the last one or until Apply stops the walk.
  SpanWalk TakeIn() {
    for (std::uint64_t block = 0;; ++block) {
      Slot& slot = SlotOf(block);
      {
        std::unique_lock lock(mutex_);
        const bool mine = next_ == block;
        if (mine) ++next_;
        // The reader fills every block up to the last, and this never asks past it.
        slot.changed.wait(lock, [&slot, block, mine] { return slot.block == block && (mine || slot.decoded); });
        if (mine) {
          lock.unlock();
          Decode(block, slot);
        }
      }
      SpanWalk outcome = SpanWalk::Done;
      bool goOn = false;
      if (slot.failed) {
        outcome = SpanWalk::ReadFailed;
      } else if (!work_.Apply(SlotIndex(block))) {
        outcome = SpanWalk::Stopped;
      } else {
        goOn = !slot.last;
      }
      if (!goOn) {
        Stop();
        return outcome;
      }
      {
        const std::lock_guard lock(mutex_);
        slot.block = kNoBlock;
        slot.decoded = false;
        slot.free = true;
      }
      slot.changed.notify_all();
    }
  }

  void Stop() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    NotifyAll();
  }

 private:
  struct Slot {
    std::unique_ptr<char[]> memory;  // kCarryRoom bytes of room, a block, kLineFeedOverread of room
    // Set by the reader under mutex_ before block; read-only until the slot is free again.
    const char* text = nullptr;  // the span: carried bytes, then the block up to its last cut
    std::size_t size = 0;
    bool last = false;
    bool failed = false;
    // Under mutex_:
    std::uint64_t block = kNoBlock;  // the block it holds, once filled
    bool decoded = false;            // by a helper
    bool free = true;                // the reader may fill it
    std::condition_variable changed;
  };

  std::size_t SlotIndex(std::uint64_t block) const { return static_cast<std::size_t>(block % ring_.size()); }
  Slot& SlotOf(std::uint64_t block) { return ring_[SlotIndex(block)]; }

  // A block that a read error cut short is not decoded: its pieces are not the file's.
  void Decode(std::uint64_t block, const Slot& slot) {
    if (!slot.failed) work_.Decode(SlotIndex(block), slot.text, slot.size);
  }

  void NotifyAll() {
    for (Slot& slot : ring_) slot.changed.notify_all();
  }

  std::FILE* const file_;
  std::uint64_t remaining_;  // the reader's alone
  SpanWork& work_;
  std::vector<Slot> ring_;
  std::mutex mutex_;
  // Under mutex_:
  std::uint64_t next_ = 0;              // the first block nobody has taken to decode
  std::uint64_t lastBlock_ = kNoBlock;  // once known
  bool stop_ = false;
};

SpanPlan PlanSpans() {
  // One processor each for the reading thread, the calling one, and the image's pager.
  const std::size_t usable = mardiko::UsableProcessors();
  const std::size_t spare = usable > 3 ? usable - 3 : 0;
  SpanPlan plan;
  if (spare < kFewestHelpers) return plan;
  plan.helpers = std::min(spare, kMostHelpers);
  // A span in the hands of each helper and of the calling thread, one being
  // read, and one read ahead.
  plan.slots = plan.helpers + 3;
  return plan;
}

SpanWalk WalkSpans(std::FILE* file, std::uint64_t length, const SpanPlan& plan, SpanWork& work) {
  std::unique_ptr<SpanWalker> made;
  try {
    made = std::make_unique<SpanWalker>(file, length, std::max<std::size_t>(plan.slots, 2), work);
  } catch (const std::bad_alloc&) {
    return SpanWalk::NotStarted;
  }
  if (!made->Ready()) return SpanWalk::NotStarted;
  SpanWalker& walker = *made;
  std::thread reader;
  try {
    reader = std::thread([&walker] { walker.Read(); });
  } catch (const std::system_error&) {
    return SpanWalk::NotStarted;
  }
  std::vector<std::thread> helpers;
  for (std::size_t i = 0; i < plan.helpers; ++i) {
    try {
      helpers.emplace_back([&walker] { walker.Help(); });
    } catch (const std::exception&) {
      break;  // fewer helpers (no thread, or no room to keep it), the same spans
    }
  }
  const SpanWalk outcome = walker.TakeIn();
  for (std::thread& helper : helpers) helper.join();
  reader.join();
  return outcome;
}
