#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

// The position of the first LF in text[0, n), or n if there is none. Reads may
// run up to kLineFeedOverread bytes past n, which must be readable. One of
// simd_scalar.cpp and simd_sse2.cpp defines it, as CMake chooses.
inline constexpr std::size_t kLineFeedOverread = 15;
std::size_t FindLineFeed(const char* text, std::size_t n);

// The file is read in blocks of this size, with room before each for the
// unfinished piece carried over from the block before: a piece of kMaxPiece
// characters can take one byte more of the file when its line ends in CR LF.
// 256 KiB keep the text in the cache while it is cut and decoded.
inline constexpr std::size_t kReadBlockSize = std::size_t{1} << 18;

// What ReadBlock read: size bytes kept, cut at the first 0x1A.
struct BlockRead {
  std::size_t size = 0;
  bool last = false;    // nothing follows: a 0x1A, the end of the file, or an error
  bool failed = false;  // a read error ended it
};

// Reads up to want bytes of file (never more than remaining, which it lowers) to text.
BlockRead ReadBlock(std::FILE* file, char* text, std::size_t want, std::uint64_t& remaining);

// Reads a firmware file as a Windows text-mode stream reads it, so a file gives
// the same image on every OS: CR LF reads as LF (a lone CR stays) and a 0x1A
// byte ends the file. It hands the text out in the pieces that a line read into
// a 540-character buffer gives: the characters up to and including the next LF,
// at most kMaxPiece of them. The file is read in blocks and each byte is read
// once; the pieces point into the block, which has kLineFeedOverread bytes of
// room after it. A file of more than one block may be read ahead on a thread of
// its own while the pieces of the block before are decoded.
class PieceReader {
 public:
  static constexpr std::size_t kMaxPiece = 539;
  static constexpr std::size_t kCarryRoom = kMaxPiece + 1;

  struct Piece {
    const char* text = nullptr;  // up to the piece's first zero byte, without its LF
    std::size_t size = 0;        // characters of text, 0 for a blank piece
    std::uint64_t line = 0;      // 1-based line of the piece (of the file, or of the text given)
  };

  // Reads at most length bytes (the length taken when the file was opened), so
  // the pieces are those of one length whatever the file does meanwhile. The
  // file is not touched once the reader is gone.
  PieceReader(std::FILE* file, std::uint64_t length);
  // The pieces of text[0, size), which is all there is, as if it were a file of
  // its own once read; kLineFeedOverread bytes after it must be readable.
  PieceReader(const char* text, std::size_t size);
  ~PieceReader();
  PieceReader(const PieceReader&) = delete;
  PieceReader& operator=(const PieceReader&) = delete;

  // The next piece, valid until the next call; false at the end of the file or
  // after a read error.
  bool Next(Piece& piece) {
    // Inline for the common piece: a whole line, LF and all, inside the block
    // and without a zero byte; everything else takes the full path.
    const char* const start = base_ + begin_;
    const std::size_t window = std::min(end_ - begin_, kMaxPiece);
    const std::size_t lf = failed_ ? window : FindLineFeed(start, window);
    if (lf == window || zero_ <= begin_ + lf) return NextPiece(piece);
    piece.text = start;
    piece.size = lf > 0 && start[lf - 1] == '\r' ? lf - 1 : lf;
    piece.line = line_++;
    begin_ += lf + 1;
    return true;
  }
  bool Failed() const { return failed_; }
  // Line feeds handed out so far.
  std::uint64_t LineFeeds() const { return line_ - 1; }

 private:
  class Blocks;

  bool NextPiece(Piece& piece);
  void Refill();
  void FindZero();

  std::unique_ptr<Blocks> blocks_;
  const char* base_;       // the block being cut into pieces
  std::size_t begin_ = 0;  // bytes of the file not yet handed out: base_[begin_, end_)
  std::size_t end_ = 0;
  std::size_t zero_ = 0;  // the first zero byte at or after begin_, or end_ if none
  std::uint64_t line_ = 1;
  bool atEnd_ = false;  // nothing more will be read
  bool failed_ = false;
};
