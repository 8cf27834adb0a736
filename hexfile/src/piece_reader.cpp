#include "piece_reader.h"

#include <cstring>
#include <new>

namespace mardiko {

namespace {

// Room before the block for the unfinished piece carried over from the one
// before it: at most kMaxPiece bytes, since a piece is cut once that many are in.
constexpr std::size_t kCarryRoom = PieceReader::kMaxPiece;

}  // namespace

PieceReader::PieceReader(ByteSource& source, std::uint64_t length)
    : source_(source),
      remaining_(length),
      block_(static_cast<std::size_t>(std::min<std::uint64_t>(length, kBlockSize))),
      // Zeroed, so that the line-end search past the text reads only bytes that were written.
      buffer_(new (std::nothrow) char[kCarryRoom + block_ + kLineFeedOverread]()) {}

void PieceReader::Refill() {
  char* const buffer = buffer_.get();
  const std::size_t carried = end_ - begin_;
  std::memmove(buffer, buffer + begin_, carried);
  begin_ = 0;
  end_ = carried;

  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block_, remaining_));
  const std::size_t got = want > 0 ? source_.Read(buffer + end_, want) : 0;
  remaining_ -= got;
  if (got < want) {
    atEnd_ = true;
    if (source_.Failed()) {
      // Nothing of a block cut short by an error is handed out: its pieces are not the file's.
      failed_ = true;
      end_ = zero_ = 0;
      return;
    }
  }
  if (remaining_ == 0) atEnd_ = true;
  std::size_t size = got;
  if (const void* eof = std::memchr(buffer + end_, 0x1A, got)) {
    size = static_cast<std::size_t>(static_cast<const char*>(eof) - (buffer + end_));
    atEnd_ = true;
  }
  end_ += size;
  FindZero();
}

void PieceReader::FindZero() {
  const char* const buffer = buffer_.get();
  const void* zero = std::memchr(buffer + begin_, '\0', end_ - begin_);
  zero_ = zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - buffer) : end_;
}

// The buffer holds the file's bytes as they are; the text-mode translation is
// done here. Only a CR right before a LF can be part of a CR LF, so a piece
// that ends with a LF drops the CR before it and counts it out of its 539.
bool PieceReader::NextPiece(Piece& piece) {
  for (;;) {
    if (failed_) return false;
    const char* const start = buffer_.get() + begin_;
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

}  // namespace mardiko
