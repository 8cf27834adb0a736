#include "piece_reader.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

constexpr std::size_t kCarryRoom = PieceReader::kCarryRoom;

// Where the reader points before the first block: nothing to cut, and readable.
constexpr char kNoText[kLineFeedOverread + 1] = {};

}  // namespace

BlockRead ReadBlock(std::FILE* file, char* text, std::size_t want, std::uint64_t& remaining) {
  want = static_cast<std::size_t>(std::min<std::uint64_t>(want, remaining));
  BlockRead read;
  const std::size_t got = want > 0 ? std::fread(text, 1, want, file) : 0;
  remaining -= got;
  read.failed = got < want && std::ferror(file) != 0;
  read.last = got < want || remaining == 0;
  read.size = got;
  if (const void* eof = std::memchr(text, 0x1A, got)) {
    read.size = static_cast<std::size_t>(static_cast<const char*>(eof) - text);
    read.last = true;
  }
  return read;
}

// The file's bytes in blocks, each read once, with kCarryRoom bytes before it.
// A file of one block is read when it is asked for, and so is a longer one when
// no thread can be started. Otherwise a longer one is read by a thread of its
// own up to kRing blocks ahead, so that reading the file and cutting it overlap;
// the reading stops at the first 0x1A, a read error, the length, or when the
// reader goes.
class PieceReader::Blocks {
 public:
  struct Block {
    std::unique_ptr<char[]> memory;
    BlockRead read;
    std::size_t zero = 0;  // the first zero byte of the block's text, or read.size
  };

  Blocks(std::FILE* file, std::uint64_t length) : file_(file), remaining_(length) {
    const bool ahead = length > kReadBlockSize;
    const auto bytes = static_cast<std::size_t>(std::min<std::uint64_t>(kReadBlockSize, length));
    for (std::size_t i = 0; i < (ahead ? kRing : 1); ++i) {
      ring_[i].memory.reset(new char[kCarryRoom + bytes + kLineFeedOverread]());
    }
    if (!ahead) return;
    try {
      thread_ = std::thread([this] { ReadAhead(); });
    } catch (const std::system_error&) {
      // No thread to be had: the blocks are read in turn when they are asked for.
    }
  }

  ~Blocks() {
    if (!thread_.joinable()) return;
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  Blocks(const Blocks&) = delete;
  Blocks& operator=(const Blocks&) = delete;

  // The next block, with carried bytes copied right before its text; the block
  // handed out before (where carry may point) is given back only after that.
  // Not to be asked for after a last block.
  Block& Next(const char* carry, std::size_t carried) {
    if (!thread_.joinable()) {
      Block& block = ring_[taken_];
      taken_ = (taken_ + 1) % kRing;
      Fill(block);
      std::memcpy(block.memory.get() + kCarryRoom - carried, carry, carried);
      return block;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ready_ > 0; });
    Block& block = ring_[taken_];
    taken_ = (taken_ + 1) % kRing;
    --ready_;
    lock.unlock();

    std::memcpy(block.memory.get() + kCarryRoom - carried, carry, carried);
    lock.lock();
    // The block handed out before is free again; the first time there is none.
    if (held_) {
      ++free_;
    } else {
      held_ = true;
    }
    lock.unlock();
    changed_.notify_all();
    return block;
  }

 private:
  static constexpr std::size_t kRing = 3;

  void Fill(Block& block) {
    char* const text = block.memory.get() + kCarryRoom;
    block.read = ReadBlock(file_, text, kReadBlockSize, remaining_);
    const void* zero = std::memchr(text, '\0', block.read.size);
    block.zero = zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : block.read.size;
  }

  void ReadAhead() {
    for (std::size_t filled = 0;; filled = (filled + 1) % kRing) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stop_ || free_ > 0; });
        if (stop_) return;
        --free_;
      }
      Block& block = ring_[filled];
      Fill(block);
      {
        const std::lock_guard lock(mutex_);
        ++ready_;
      }
      changed_.notify_all();
      if (block.read.last) return;
    }
  }

  std::FILE* const file_;
  std::uint64_t remaining_;  // bytes of the length not yet read; the reading side's alone
  std::array<Block, kRing> ring_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Under mutex_: blocks filled and not yet handed out, blocks the thread may
  // fill, whether one has been handed out (and is in use until the next).
  std::size_t ready_ = 0;
  std::size_t free_ = kRing;
  bool held_ = false;
  bool stop_ = false;
  std::size_t taken_ = 0;  // the next block to hand out; the cutting side's alone
};

PieceReader::PieceReader(std::FILE* file, std::uint64_t length)
    : blocks_(std::make_unique<Blocks>(file, length)), base_(kNoText) {}

PieceReader::PieceReader(const char* text, std::size_t size) : base_(text), end_(size), atEnd_(true) {
  FindZero();
}

PieceReader::~PieceReader() = default;

void PieceReader::Refill() {
  const std::size_t carried = end_ - begin_;
  Blocks::Block& block = blocks_->Next(base_ + begin_, carried);
  const bool carriedZero = zero_ < end_;
  const std::size_t carriedZeroAt = zero_ - begin_;
  base_ = block.memory.get();
  begin_ = kCarryRoom - carried;
  end_ = kCarryRoom + block.read.size;
  zero_ = carriedZero ? begin_ + carriedZeroAt : kCarryRoom + block.zero;
  if (block.read.failed) failed_ = true;
  if (block.read.last) atEnd_ = true;
}

void PieceReader::FindZero() {
  const char* const buffer = base_;
  const void* zero = std::memchr(buffer + begin_, '\0', end_ - begin_);
  zero_ = zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - buffer) : end_;
}

// The buffer holds the file's bytes as they are; the text-mode translation is
// done here. Only a CR right before a LF can be part of a CR LF, so a piece
// that ends with a LF drops the CR before it and counts it out of its 539.
bool PieceReader::NextPiece(Piece& piece) {
  for (;;) {
    if (failed_) return false;
    const char* const start = base_ + begin_;
    const std::size_t available = end_ - begin_;
    const auto* const found = static_cast<const char*>(std::memchr(start, '\n', std::min(available, kMaxPiece + 1)));
    std::size_t consumed = 0;  // bytes of the file the piece takes
    std::size_t size = 0;      // characters of its text, before a zero byte cuts it
    bool endsLine = false;
    if (found != nullptr) {
      const auto lf = static_cast<std::size_t>(found - start);
      const bool crlf = lf > 0 && start[lf - 1] == '\r';
      if (lf + 1 - (crlf ? 1 : 0) <= kMaxPiece) {
        consumed = lf + 1;
        size = crlf ? lf - 1 : lf;
        endsLine = true;
      } else {
        consumed = size = kMaxPiece;  // the LF belongs to the next piece
      }
    } else if (available > kMaxPiece || (atEnd_ && available == kMaxPiece)) {
      consumed = size = kMaxPiece;
    } else if (!atEnd_) {
      Refill();
      continue;
    } else if (available > 0) {
      consumed = size = available;
    } else {
      return false;
    }

    if (zero_ < begin_ + size) size = zero_ - begin_;
    piece.text = start;
    piece.size = size;
    piece.line = line_;
    if (endsLine) ++line_;
    begin_ += consumed;
    if (zero_ < begin_) FindZero();
    return true;
  }
}
