#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "firmware_file.h"
#include "hexfile/firmware_image.h"
#include "hexfile/messages.h"
#include "image_memory.h"
#include "piece_reader.h"
#include "platform/message_box.h"
#include "record_walker.h"
#include "span_walk.h"

namespace {

// The largest image accepted is 256 MiB.
constexpr std::uint64_t kLargestLastAddress = 0x0FFFFFFF;
constexpr std::size_t kLargestImage = kLargestLastAddress + 1;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

LoadError Fail(IMessageBox& box, LoadError error, std::string_view message) {
  box.Show(message);
  return error;
}

LoadError ErrorOf(RecordFault fault) {
  switch (fault) {
    case RecordFault::BadCharacter:
      return LoadError::BadCharacter;
    case RecordFault::TooShort:
      return LoadError::TooShort;
    case RecordFault::BadCount:
      return LoadError::BadCount;
    case RecordFault::BadChecksum:
      return LoadError::BadChecksum;
    case RecordFault::None:
      break;
  }
  return LoadError::None;
}

// Records carry a few bytes, mostly 16 or 32: fixed-size copies beat a call to
// a general copy of a variable length there.
void CopyRecordData(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
  for (; count >= 16; count -= 16, to += 16, from += 16) std::memcpy(to, from, 16);
  for (; count > 0; --count) *to++ = *from++;
}

// The image while the file is read: data are placed as their records are
// checked. Every byte below the highest one written so far is the image's
// already; a record that lands beyond it first lays down the 0xFF of the gap
// before it, so each byte is written once when the records run upwards.
class GrowingImage {
 public:
  GrowingImage() { reserved_ = ReserveImageMemory(memory_, kLargestImage); }
  ~GrowingImage() { DropImageMemory(memory_); }
  GrowingImage(const GrowingImage&) = delete;
  GrowingImage& operator=(const GrowingImage&) = delete;

  bool Reserved() const { return reserved_; }
  // Memory ran out elsewhere: nothing more is placed, and Finish fails.
  void RunOutOfMemory() { outOfMemory_ = true; }

  // Bytes at address onward, address + count <= kLargestImage. Once memory has
  // run out nothing more is placed; Finish then fails.
  void Place(std::uint64_t address, const std::uint8_t* bytes, std::size_t count) {
    const auto end = static_cast<std::size_t>(address + count);
    if (end > written_) {
      if (!Reach(end)) return;
      if (address > written_) std::memset(memory_.data + written_, 0xFF, static_cast<std::size_t>(address) - written_);
      written_ = end;
    }
    CopyRecordData(memory_.data + address, bytes, count);
  }

  // The image of size bytes, the caller's to release; nullptr when memory ran out.
  std::uint8_t* Finish(std::size_t size) {
    if (size > written_) {
      if (!Reach(size)) return nullptr;
      std::memset(memory_.data + written_, 0xFF, size - written_);
      written_ = size;
    }
    return TrimImageMemory(memory_, size);
  }

 private:
  // Pages are asked for a MiB at a time: a page fault each would cost more than its page.
  static constexpr std::size_t kCommit = std::size_t{1} << 20;

  // Makes [0, end) writable.
  bool Reach(std::size_t end) {
    if (outOfMemory_) return false;
    if (end > committed_) {
      if (!GrowImageMemory(memory_, end)) {
        outOfMemory_ = true;
        return false;
      }
      const std::size_t commit = std::min(memory_.usable, (end + kCommit - 1) / kCommit * kCommit);
      CommitImageMemory(memory_, committed_, commit);
      committed_ = commit;
    }
    return true;
  }

  ImageMemory memory_;
  std::size_t written_ = 0;    // [0, written_) holds the image's bytes
  std::size_t committed_ = 0;  // [0, committed_) is writable
  bool reserved_ = false;
  bool outOfMemory_ = false;
};

// The records' data placed in the image, and the highest address they reach.
// Past the bound the load will fail; the rest of the file is still checked so
// that a bad record further on is what the user is told.
struct ImageBuilder {
  void Place(std::uint64_t address, const std::uint8_t* bytes, std::size_t count) {
    lastData = std::max(lastData, address + count - 1);
    if (address + count <= kLargestImage) growing.Place(address, bytes, count);
  }

  GrowingImage growing;
  std::uint64_t lastData = 0;  // highest address a data byte occupies
};

// Where a walk of the records ended early, if it did.
struct WalkEnd {
  RecordFault fault = RecordFault::None;
  std::uint64_t line = 0;  // of the fault, as the reader counts lines
};

// The records of reader's pieces through walker, up to an end record, a fault or the end of the text.
template <typename OnData>
WalkEnd WalkPieces(PieceReader& reader, RecordWalker& walker, OnData&& onData) {
  PieceReader::Piece piece;
  while (!walker.Ended() && reader.Next(piece)) {
    if (piece.size == 0) continue;
    if (const RecordFault fault = walker.Visit(piece.text, piece.size, onData); fault != RecordFault::None) {
      return {fault, piece.line};
    }
  }
  return {};
}

// A large file's spans decoded on several threads: each span's records are
// walked on a walker of its own, and the data they carry are kept; taking a
// span in places them, in the order of the file. A span's walker does not know
// the Intel HEX base in force where the span starts, so a record before the
// span's first base record keeps its offset, and the base is added when the
// span is taken in.
class SpanLoad final : public SpanWork {
 public:
  // The slots' room is taken here, on the calling thread (Ready tells whether
  // it was had). A helper never asks for more but where a placement would not
  // fit; a failure there loses the placements (the load then ends in "Memory
  // allocation error."), it never throws.
  SpanLoad(ImageBuilder& builder, std::size_t slots) : builder_(builder), staged_(slots) {
    for (Staged& staged : staged_) staged.Enlarge();
  }

  // Whether every slot got its room.
  bool Ready() const {
    return std::all_of(staged_.begin(), staged_.end(), [](const Staged& staged) { return staged.capacity > 0; });
  }
  const WalkEnd& End() const { return end_; }

  void Decode(std::size_t slot, const char* text, std::size_t size) override {
    Staged& staged = staged_[slot];
    staged.used = 0;
    staged.lost = false;
    PieceReader reader(text, size);
    RecordWalker walker;
    const auto keep = [&staged, &walker](std::uint64_t address, const std::uint8_t* bytes, std::size_t count,
                                         bool withBase) {
      staged.Keep(address, bytes, count, withBase && !walker.BaseSet());
    };
    staged.end = WalkPieces(reader, walker, keep);
    staged.ended = walker.Ended();
    staged.baseSet = walker.BaseSet();
    staged.base = walker.Base();
    staged.lineFeeds = reader.LineFeeds();
  }

  bool Apply(std::size_t slot) override {
    const Staged& staged = staged_[slot];
    if (staged.end.fault != RecordFault::None) {
      end_ = {staged.end.fault, linesBefore_ + staged.end.line};
      return false;
    }
    if (staged.lost) builder_.growing.RunOutOfMemory();
    const std::uint8_t* at = staged.entries.get();
    const std::uint8_t* const stop = at + staged.used;
    while (at < stop) {
      std::uint32_t address = 0;
      std::memcpy(&address, at, sizeof address);
      const std::size_t count = at[4];
      const bool offset = at[5] != 0;
      at += kEntryHeader;
      builder_.Place(address + (offset ? base_ : 0), at, count);
      at += count;
    }
    if (staged.baseSet) base_ = staged.base;
    linesBefore_ += staged.lineFeeds;
    return !staged.ended;
  }

 private:
  // Each placement: its address (4 bytes, as this machine orders them), its
  // count, and 1 where it is an Intel HEX offset to which the base in force is
  // still to be added; then its bytes.
  static constexpr std::size_t kEntryHeader = 6;

  // What the span in a slot holds.
  struct Staged {
    void Keep(std::uint64_t address, const std::uint8_t* bytes, std::size_t count, bool offset) {
      if (capacity - used < kEntryHeader + count && !Enlarge()) {
        lost = true;
        return;
      }
      std::uint8_t* const out = entries.get() + used;
      // A span's base is at most 0xFFFF0000 and offsets 16 bits, S-record
      // addresses 32 bits: every address here fits 32 bits, every count 8.
      const auto address32 = static_cast<std::uint32_t>(address);
      std::memcpy(out, &address32, sizeof address32);
      out[4] = static_cast<std::uint8_t>(count);
      out[5] = offset ? 1 : 0;
      std::memcpy(out + kEntryHeader, bytes, count);
      used += kEntryHeader + count;
    }

    // Each placement takes fewer bytes than its record's text (6 + n for the
    // 10 + 2n of the shortest record with n bytes), so a span's placements fit
    // in the span's size at most: the first room is enough, and more is never
    // asked for on a helper. False when memory ran out.
    bool Enlarge() {
      const std::size_t larger = capacity == 0 ? PieceReader::kCarryRoom + kReadBlockSize : 2 * capacity;
      std::unique_ptr<std::uint8_t[]> more(new (std::nothrow) std::uint8_t[larger]);
      if (!more) return false;
      if (used > 0) std::memcpy(more.get(), entries.get(), used);
      entries = std::move(more);
      capacity = larger;
      return true;
    }

    std::unique_ptr<std::uint8_t[]> entries;  // the placements, in the first used bytes
    std::size_t capacity = 0;
    std::size_t used = 0;
    bool lost = false;  // a placement found no room
    WalkEnd end;        // its line counted from the span's first
    bool ended = false;
    bool baseSet = false;
    std::uint64_t base = 0;
    std::uint64_t lineFeeds = 0;
  };

  ImageBuilder& builder_;
  std::vector<Staged> staged_;
  // Of the spans taken in so far:
  std::uint64_t base_ = 0;
  std::uint64_t linesBefore_ = 0;
  WalkEnd end_;
};

}  // namespace

// One pass: every line is read, decoded and checked once, and its data go into
// the image at once. The image may only be handed out once the whole file has
// passed its checks, so a load that fails (a bad record, a read error, an image
// past the bound) finds out first and gives back what it placed. A file of more
// than one block is decoded in spans on several threads where the machine has
// processors enough, else read ahead on one while this one decodes it.
LoadError LoadFirmwareImage(const std::string& path, FirmwareImage& image, IMessageBox& box) {
  if (path.empty()) return Fail(box, LoadError::NoPath, kMsgSelectHexFile);

  FilePtr file(OpenFirmwareFile(path));
  if (!file) return Fail(box, LoadError::CannotOpen, kMsgFileOpenError);

  const std::int64_t length = FirmwareFileLength(file.get());
  if (length < 0) return Fail(box, LoadError::NoLength, kMsgFileLengthError);

  ImageBuilder builder;
  if (!builder.growing.Reserved()) return Fail(box, LoadError::OutOfMemory, kMsgMemoryAllocationError);

  WalkEnd end;
  bool readFailed = false;
  SpanWalk walk = SpanWalk::NotStarted;
  const SpanPlan plan = static_cast<std::uint64_t>(length) > kReadBlockSize ? PlanSpans() : SpanPlan{};
  if (plan.helpers > 0) {
    std::optional<SpanLoad> load;
    try {
      load.emplace(builder, plan.slots);
    } catch (const std::bad_alloc&) {
      // No room even for its slots: the file is read in turn.
    }
    if (load && load->Ready()) {
      walk = WalkSpans(file.get(), static_cast<std::uint64_t>(length), plan, *load);
      end = load->End();
      readFailed = walk == SpanWalk::ReadFailed;
    }
  }
  if (walk == SpanWalk::NotStarted) {
    std::unique_ptr<PieceReader> reader;
    try {
      reader = std::make_unique<PieceReader>(file.get(), static_cast<std::uint64_t>(length));
    } catch (const std::bad_alloc&) {
      return Fail(box, LoadError::OutOfMemory, kMsgMemoryAllocationError);  // not even its blocks
    }
    RecordWalker walker;
    end = WalkPieces(*reader, walker,
                     [&builder](std::uint64_t address, const std::uint8_t* bytes, std::size_t count, bool) {
                       builder.Place(address, bytes, count);
                     });
    readFailed = end.fault == RecordFault::None && reader->Failed();
  }
  file.reset();
  if (end.fault != RecordFault::None) return Fail(box, ErrorOf(end.fault), RecordFaultMessage(end.fault, end.line));
  if (readFailed) return Fail(box, LoadError::ReadFailed, kMsgFileReadError);

  const std::uint64_t lastAddress = std::max<std::uint64_t>(builder.lastData | 0xF, kDownloadRegionSize - 1);
  if (lastAddress > kLargestLastAddress) return Fail(box, LoadError::OutOfMemory, kMsgMemoryAllocationError);
  std::uint8_t* const buffer = builder.growing.Finish(static_cast<std::size_t>(lastAddress) + 1);
  if (buffer == nullptr) return Fail(box, LoadError::OutOfMemory, kMsgMemoryAllocationError);

  image.startAddress = 0;
  image.lastAddress = static_cast<std::uint32_t>(lastAddress);
  image.buffer = buffer;
  return LoadError::None;
}

int LoadHexImage(const std::string& path, FirmwareImage& image, IMessageBox& box) {
  return LoadFirmwareImage(path, image, box) == LoadError::None ? 0 : -1;
}

void ReleaseImageBuffer(FirmwareImage& image) {
  FreeImageMemory(image.buffer, std::size_t{image.lastAddress} + 1);
  image.buffer = nullptr;
}
