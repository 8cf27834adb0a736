#include "piece_reader.h"

#include <algorithm>
#include <cstring>

namespace {

// 256 KiB blocks keep the translated text in the cache while it is cut and copied.
constexpr std::size_t kBlockSize = std::size_t{1} << 18;
// Room before a block for the unfinished piece that is carried over and the held CR.
constexpr std::size_t kCarryRoom = PieceReader::kMaxPiece + 1;

// Turns every CR LF of text[0..size) into LF, in place; returns the new size.
std::size_t DropCrBeforeLf(char* text, std::size_t size) {
  const char* const end = text + size;
  const char* in = static_cast<const char*>(std::memchr(text, '\r', size));
  if (in == nullptr) return size;
  char* out = text + (in - text);
  while (in < end) {
    // in is at a CR
    if (in + 1 < end && in[1] == '\n') {
      ++in;
    } else {
      *out++ = *in++;
    }
    const char* next = static_cast<const char*>(std::memchr(in, '\r', static_cast<std::size_t>(end - in)));
    if (next == nullptr) next = end;
    const auto run = static_cast<std::size_t>(next - in);
    std::memmove(out, in, run);
    out += run;
    in = next;
  }
  return static_cast<std::size_t>(out - text);
}

}  // namespace

PieceReader::PieceReader(std::FILE* file, std::uint64_t length)
    : file_(file), remaining_(length), buffer_(new char[kCarryRoom + kBlockSize]) {}

void PieceReader::Refill() {
  char* const buffer = buffer_.get();
  const std::size_t carried = end_ - begin_;
  std::memmove(buffer, buffer + begin_, carried);
  begin_ = 0;
  end_ = carried;

  std::size_t rawSize = 0;
  if (heldCr_) {
    buffer[end_] = '\r';
    rawSize = 1;
    heldCr_ = false;
  }
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, remaining_));
  const std::size_t got = want > 0 ? std::fread(buffer + end_ + rawSize, 1, want, file_) : 0;
  remaining_ -= got;
  rawSize += got;
  if (got < want) {
    failed_ = std::ferror(file_) != 0;
    atEnd_ = true;
  }
  if (remaining_ == 0) atEnd_ = true;

  char* const raw = buffer + end_;
  if (const void* eof = std::memchr(raw, 0x1A, rawSize)) {
    rawSize = static_cast<std::size_t>(static_cast<const char*>(eof) - raw);
    atEnd_ = true;
  }
  if (!atEnd_ && rawSize > 0 && raw[rawSize - 1] == '\r') {
    heldCr_ = true;
    --rawSize;
  }
  end_ += DropCrBeforeLf(raw, rawSize);
  FindZero();
}

void PieceReader::FindZero() {
  const char* const buffer = buffer_.get();
  const void* zero = std::memchr(buffer + begin_, '\0', end_ - begin_);
  zero_ = zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - buffer) : end_;
}

bool PieceReader::Next(Piece& piece) {
  for (;;) {
    if (failed_) return false;
    const char* const start = buffer_.get() + begin_;
    const std::size_t available = end_ - begin_;
    const void* lf = std::memchr(start, '\n', std::min(available, kMaxPiece));
    std::size_t rawSize = 0;
    bool endsLine = false;
    if (lf != nullptr) {
      rawSize = static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1;
      endsLine = true;
    } else if (available >= kMaxPiece) {
      rawSize = kMaxPiece;
    } else if (!atEnd_) {
      Refill();
      continue;
    } else if (available > 0) {
      rawSize = available;
    } else {
      return false;
    }

    std::size_t size = endsLine ? rawSize - 1 : rawSize;
    if (zero_ < begin_ + rawSize) size = std::min(size, zero_ - begin_);
    piece.text = start;
    piece.size = size;
    piece.line = line_;
    if (endsLine) ++line_;
    begin_ += rawSize;
    if (zero_ < begin_) FindZero();
    return true;
  }
}
