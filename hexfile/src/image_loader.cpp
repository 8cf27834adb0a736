#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "firmware_file.h"
#include "hexfile/firmware_image.h"
#include "hexfile/messages.h"
#include "image_memory.h"
#include "piece_reader.h"
#include "platform/message_box.h"
#include "record_walker.h"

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

}  // namespace

// One pass: every line is read, decoded and checked once, and its data go into
// the image at once. The image may only be handed out once the whole file has
// passed its checks, so a load that fails (a bad record, a read error, an image
// past the bound) finds out first and gives back what it placed.
LoadError LoadFirmwareImage(const std::string& path, FirmwareImage& image, IMessageBox& box) {
  if (path.empty()) return Fail(box, LoadError::NoPath, kMsgSelectHexFile);

  FilePtr file(OpenFirmwareFile(path));
  if (!file) return Fail(box, LoadError::CannotOpen, kMsgFileOpenError);

  const std::int64_t length = FirmwareFileLength(file.get());
  if (length < 0) return Fail(box, LoadError::NoLength, kMsgFileLengthError);

  GrowingImage growing;
  if (!growing.Reserved()) return Fail(box, LoadError::OutOfMemory, kMsgMemoryAllocationError);

  std::uint64_t lastData = 0;  // highest address a data byte occupies
  const auto place = [&growing, &lastData](std::uint64_t address, const std::uint8_t* bytes, std::size_t count) {
    lastData = std::max(lastData, address + count - 1);
    // Past the bound the load will fail; the rest of the file is still checked
    // so that a bad record further on is what the user is told.
    if (address + count <= kLargestImage) growing.Place(address, bytes, count);
  };

  {
    // The reader may read ahead on a thread of its own: it goes before the file is closed.
    PieceReader reader(file.get(), static_cast<std::uint64_t>(length));
    RecordWalker walker;
    PieceReader::Piece piece;
    while (!walker.Ended() && reader.Next(piece)) {
      if (piece.size == 0) continue;
      if (const RecordFault fault = walker.Visit(piece.text, piece.size, place); fault != RecordFault::None) {
        return Fail(box, ErrorOf(fault), RecordFaultMessage(fault, piece.line));
      }
    }
    if (reader.Failed()) return Fail(box, LoadError::ReadFailed, kMsgFileReadError);
  }
  file.reset();

  const std::uint64_t lastAddress = std::max<std::uint64_t>(lastData | 0xF, kDownloadRegionSize - 1);
  if (lastAddress > kLargestLastAddress) return Fail(box, LoadError::OutOfMemory, kMsgMemoryAllocationError);
  std::uint8_t* const buffer = growing.Finish(static_cast<std::size_t>(lastAddress) + 1);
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
