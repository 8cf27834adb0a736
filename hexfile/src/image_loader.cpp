#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "hexfile/firmware_file.h"
#include "hexfile/firmware_image.h"
#include "hexfile/messages.h"
#include "piece_reader.h"
#include "platform/message_box.h"
#include "record_walker.h"

namespace mardiko {

namespace {

// The largest image accepted is 256 MiB.
constexpr std::uint64_t kLargestLastAddress = 0x0FFFFFFF;
constexpr std::size_t kLargestImage = kLargestLastAddress + 1;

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

// The image while the file is read, in one heap block that at least doubles
// when the data reach past it (glibc's realloc moves a large block's pages, not
// its bytes). Every byte below the highest one written so far
// is the image's already; a record that lands beyond it first lays down the
// 0xFF of the gap before it, so each byte is written once when the records run
// upwards. Past the bound, or once memory has run out, nothing more is placed,
// but the highest address is still followed: the rest of the file is checked
// so that a bad record further on is what the user is told.
class GrowingImage {
 public:
  GrowingImage() = default;
  ~GrowingImage() { std::free(data_); }
  GrowingImage(const GrowingImage&) = delete;
  GrowingImage& operator=(const GrowingImage&) = delete;

  void Place(std::uint64_t address, const std::uint8_t* bytes, std::size_t count) {
    const std::uint64_t end = address + count;
    lastData_ = std::max(lastData_, end - 1);
    if (end > written_) {
      if (end > kLargestImage || !Reach(static_cast<std::size_t>(end))) return;
      if (address > written_) std::memset(data_ + written_, 0xFF, static_cast<std::size_t>(address) - written_);
      written_ = static_cast<std::size_t>(end);
    }
    CopyRecordData(data_ + address, bytes, count);
  }

  // The highest address a data byte occupies, 0 when there is none.
  std::uint64_t LastData() const { return lastData_; }

  // The image of size (<= kLargestImage) bytes, the caller's to free; nullptr when memory ran out.
  std::uint8_t* Finish(std::size_t size) {
    if (size > written_) {
      if (!Reach(size)) return nullptr;
      std::memset(data_ + written_, 0xFF, size - written_);
      written_ = size;
    }
    if (size < capacity_) {
      if (void* fitted = std::realloc(data_, size)) data_ = static_cast<std::uint8_t*>(fitted);
    }
    std::uint8_t* const image = data_;
    data_ = nullptr;
    return image;
  }

 private:
  // Makes [0, end) writable, end <= kLargestImage.
  bool Reach(std::size_t end) {
    if (end <= capacity_) return true;
    if (outOfMemory_) return false;
    // No image is smaller than the download region.
    std::size_t wanted = std::min(kLargestImage, std::max({end, 2 * capacity_, std::size_t{kDownloadRegionSize}}));
    void* grown = std::realloc(data_, wanted);
    if (grown == nullptr && wanted > end) grown = std::realloc(data_, wanted = end);
    if (grown == nullptr) {
      outOfMemory_ = true;
      return false;
    }
    data_ = static_cast<std::uint8_t*>(grown);
    capacity_ = wanted;
    return true;
  }

  std::uint8_t* data_ = nullptr;
  std::size_t capacity_ = 0;  // bytes of data_
  std::size_t written_ = 0;   // [0, written_) holds the image's bytes
  std::uint64_t lastData_ = 0;
  bool outOfMemory_ = false;
};

}  // namespace

// One pass: every line is read, decoded and checked once, and its data go into
// the image at once. The image may only be handed out once the whole file has
// passed its checks, so a load that fails (a bad record, a read error, an image
// past the bound) finds out first and gives back what it placed.
LoadError LoadFirmwareImage(ByteSource& source, std::uint64_t length, FirmwareImage& image, IMessageBox& box) {
  PieceReader reader(source, length);
  if (!reader.Ready()) return Fail(box, LoadError::OutOfMemory, kMsgMemoryAllocationError);
  GrowingImage growing;
  RecordWalker walker;
  const auto place = [&growing](std::uint64_t address, const std::uint8_t* bytes, std::size_t count) {
    growing.Place(address, bytes, count);
  };
  PieceReader::Piece piece;
  RecordFault fault = RecordFault::None;
  while (fault == RecordFault::None && !walker.Ended() && reader.Next(piece)) {
    if (piece.size > 0) fault = walker.Visit(piece.text, piece.size, place);
  }
  if (fault != RecordFault::None) return Fail(box, ErrorOf(fault), RecordFaultMessage(fault, piece.line));
  if (reader.Failed()) return Fail(box, LoadError::ReadFailed, kMsgFileReadError);

  const std::uint64_t lastAddress = std::max<std::uint64_t>(growing.LastData() | 0xF, kDownloadRegionSize - 1);
  if (lastAddress > kLargestLastAddress) return Fail(box, LoadError::OutOfMemory, kMsgMemoryAllocationError);
  std::uint8_t* const buffer = growing.Finish(static_cast<std::size_t>(lastAddress) + 1);
  if (buffer == nullptr) return Fail(box, LoadError::OutOfMemory, kMsgMemoryAllocationError);

  image.startAddress = 0;
  image.lastAddress = static_cast<std::uint32_t>(lastAddress);
  image.buffer = buffer;
  return LoadError::None;
}

LoadError LoadFirmwareImage(const std::string& path, FirmwareImage& image, IMessageBox& box) {
  FirmwareFile file;
  if (const LoadError opened = file.Open(path, box); opened != LoadError::None) return opened;
  return LoadFirmwareImage(file, file.Length(), image, box);
}

int LoadHexImage(const std::string& path, FirmwareImage& image, IMessageBox& box) {
  return LoadFirmwareImage(path, image, box) == LoadError::None ? 0 : -1;
}

void ReleaseImageBuffer(FirmwareImage& image) {
  std::free(image.buffer);
  image.buffer = nullptr;
}

}  // namespace mardiko
