#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "firmware_file.h"
#include "hexfile/firmware_image.h"
#include "hexfile/messages.h"
#include "large_block.h"
#include "piece_reader.h"
#include "platform/message_box.h"
#include "record_walker.h"
#include "scan.h"
#include "text_buffer.h"

namespace {

// The largest image accepted is 256 MiB.
constexpr std::uint64_t kLargestLastAddress = 0x0FFFFFFF;
// The download sends the first 0x4000 bytes, so the image is never smaller.
constexpr std::uint64_t kSmallestLastAddress = 0x3FFF;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct FreeDeleter {
  void operator()(void* block) const { std::free(block); }
};
template <typename T>
using MallocPtr = std::unique_ptr<T, FreeDeleter>;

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

struct FirstPassResult {
  std::size_t saved = 0;       // bytes of the text buffer in use, terminators included
  std::uint64_t lastData = 0;  // highest address a data byte occupies
  RecordFault fault = RecordFault::None;
  std::uint64_t faultLine = 0;
  bool overflow = false;  // a piece did not fit; TextBufferCapacity rules it out
};

// Copies every non-blank piece with its terminator into text, checks each
// record and finds the last data address; stops after an end record.
FirstPassResult FirstPass(PieceReader& reader, char* text, std::size_t capacity) {
  FirstPassResult result;
  RecordWalker walker;
  PieceReader::Piece piece;
  const auto raise = [&result](std::uint64_t address, const std::uint8_t*, std::size_t count) {
    result.lastData = std::max(result.lastData, address + count - 1);
  };
  // The text buffer has PieceReader::kCopyRoom bytes beyond capacity, so the
  // reader may always copy the next piece to where it goes.
  while (!walker.Ended() && reader.Next(piece, text + result.saved)) {
    if (piece.size == 0) continue;
    if (piece.size + 1 > capacity - result.saved) {
      result.overflow = true;
      break;
    }
    char* const line = text + result.saved;
    line[piece.size] = '\0';
    result.saved += piece.size + 1;
    if (const RecordFault fault = walker.Visit<true>(line, piece.size, raise); fault != RecordFault::None) {
      result.fault = fault;
      result.faultLine = piece.line;
      break;
    }
  }
  return result;
}

// Records carry a few bytes, mostly 16 or 32: fixed-size copies beat a general
// copy of a variable length there.
void CopyRecordData(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
  for (; count >= 16; count -= 16, to += 16, from += 16) std::memcpy(to, from, 16);
  for (; count > 0; --count) *to++ = *from++;
}

// Places the data of the saved lines, in file order, up to the first end record.
void SecondPass(const char* text, std::size_t saved, std::uint8_t* image, std::uint64_t lastAddress) {
  RecordWalker walker;
  const auto place = [image, lastAddress](std::uint64_t address, const std::uint8_t* bytes, std::size_t count) {
    // The first pass saw the same lines, so this always holds; it keeps a
    // mistake in the walk from writing outside the image.
    if (address + count - 1 <= lastAddress) CopyRecordData(image + address, bytes, count);
  };
  std::size_t pos = 0;
  while (pos < saved && !walker.Ended()) {
    const char* const line = text + pos;
    const std::size_t size = TerminatedLength(line);
    walker.Visit<false>(line, size, place);
    pos += size + 1;
  }
}

}  // namespace

LoadError LoadFirmwareImage(const std::string& path, FirmwareImage& image, IMessageBox& box) {
  if (path.empty()) return Fail(box, LoadError::NoPath, kMsgSelectHexFile);

  FilePtr file(OpenFirmwareFile(path));
  if (!file) return Fail(box, LoadError::CannotOpen, kMsgFileOpenError);

  const std::int64_t length = FirmwareFileLength(file.get());
  if (length < 0) return Fail(box, LoadError::NoLength, kMsgFileLengthError);

  const std::uint64_t capacity = TextBufferCapacity(static_cast<std::uint64_t>(length));
  if (capacity > std::numeric_limits<std::ptrdiff_t>::max())
    return Fail(box, LoadError::OutOfMemory, kMsgMemoryAllocationError);
  const MallocPtr<char> text(
      static_cast<char*>(std::malloc(static_cast<std::size_t>(capacity) + PieceReader::kCopyRoom)));
  if (!text) return Fail(box, LoadError::OutOfMemory, kMsgMemoryAllocationError);
  AdviseLargeBlock(text.get(), static_cast<std::size_t>(capacity));

  PieceReader reader(file.get(), static_cast<std::uint64_t>(length));
  const FirstPassResult first = FirstPass(reader, text.get(), static_cast<std::size_t>(capacity));
  if (first.fault != RecordFault::None)
    return Fail(box, ErrorOf(first.fault), RecordFaultMessage(first.fault, first.faultLine));
  if (reader.Failed()) return Fail(box, LoadError::ReadFailed, kMsgFileReadError);
  if (first.overflow) return Fail(box, LoadError::OutOfMemory, kMsgMemoryAllocationError);
  file.reset();
  std::memset(text.get() + first.saved, 0, kScanSlack);  // what the second pass's scans may see

  const std::uint64_t lastAddress = std::max(first.lastData | 0xF, kSmallestLastAddress);
  if (lastAddress > kLargestLastAddress) return Fail(box, LoadError::OutOfMemory, kMsgMemoryAllocationError);
  const std::size_t imageSize = static_cast<std::size_t>(lastAddress) + 1;
  // malloc, not a container: the 0xFF fill is the only sweep over the image.
  MallocPtr<std::uint8_t> buffer(static_cast<std::uint8_t*>(std::malloc(imageSize)));
  if (!buffer) return Fail(box, LoadError::OutOfMemory, kMsgMemoryAllocationError);
  AdviseLargeBlock(buffer.get(), imageSize);
  std::memset(buffer.get(), 0xFF, imageSize);

  SecondPass(text.get(), first.saved, buffer.get(), lastAddress);

  image.startAddress = 0;
  image.lastAddress = static_cast<std::uint32_t>(lastAddress);
  image.buffer = buffer.release();
  return LoadError::None;
}

int LoadHexImage(const std::string& path, FirmwareImage& image, IMessageBox& box) {
  return LoadFirmwareImage(path, image, box) == LoadError::None ? 0 : -1;
}

void ReleaseImageBuffer(FirmwareImage& image) {
  std::free(image.buffer);
  image.buffer = nullptr;
}
