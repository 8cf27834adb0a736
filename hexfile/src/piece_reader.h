#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "hexfile/firmware_file.h"

namespace mardiko {

// The position of the first LF in text[0, n), or n if there is none. Reads may
// run up to kLineFeedOverread bytes past n, which must be readable. One of
// simd_scalar.cpp and simd_sse2.cpp defines it, as CMake chooses.
inline constexpr std::size_t kLineFeedOverread = 15;
std::size_t FindLineFeed(const char* text, std::size_t n);

// Reads a firmware file as a Windows text-mode stream reads it, so a file gives
// the same image on every OS: CR LF reads as LF (a lone CR stays) and a 0x1A
// byte ends the file. It hands the text out in the pieces that a line read into
// a 540-character buffer gives: the characters up to and including the next LF,
// at most kMaxPiece of them. The file is read in blocks into one buffer, each
// byte once, and the pieces point into it.
class PieceReader {
 public:
  static constexpr std::size_t kMaxPiece = 539;
  // 256 KiB keep the text in the cache while it is cut and decoded.
  static constexpr std::size_t kBlockSize = std::size_t{1} << 18;

  struct Piece {
    const char* text = nullptr;  // up to the piece's first zero byte, without its LF
    std::size_t size = 0;        // characters of text, 0 for a blank piece
    std::uint64_t line = 0;      // 1-based line of the file
  };

  // Reads at most length bytes (the length taken when the file was opened), so
  // the pieces are those of one length whatever the file does meanwhile. The
  // buffer is sized to the file, up to one block; Ready tells whether it was had.
  PieceReader(ByteSource& source, std::uint64_t length);
  bool Ready() const { return buffer_ != nullptr; }

  // The next piece, valid until the next call; false at the end of the file or
  // after a read error.
  bool Next(Piece& piece) {
    // Inline for the common piece: a whole line, LF and all, inside the buffer
    // and without a zero byte; everything else takes the full path.
    const char* const start = buffer_.get() + begin_;
    const std::size_t window = std::min(end_ - begin_, kMaxPiece);
    const std::size_t lf = FindLineFeed(start, window);
    if (lf == window || zero_ <= begin_ + lf) return NextPiece(piece);
    piece.text = start;
    piece.size = lf > 0 && start[lf - 1] == '\r' ? lf - 1 : lf;
    piece.line = line_++;
    begin_ += lf + 1;
    return true;
  }
  bool Failed() const { return failed_; }

 private:
  bool NextPiece(Piece& piece);
  void Refill();
  void FindZero();

  ByteSource& source_;
  std::uint64_t remaining_;  // bytes of the length not yet read
  std::size_t block_;        // bytes read at a time
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;  // bytes of the file not yet handed out: buffer_[begin_, end_)
  std::size_t end_ = 0;
  std::size_t zero_ = 0;  // the first zero byte at or after begin_, or end_ if none
  std::uint64_t line_ = 1;
  bool atEnd_ = false;  // nothing more will be read
  bool failed_ = false;
};

}  // namespace mardiko
