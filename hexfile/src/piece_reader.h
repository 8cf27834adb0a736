#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

// Reads a firmware file the way a text-mode stream of the original platform
// shows it, on every OS: CR LF reads as LF (a lone CR stays) and a 0x1A byte
// ends the file. It hands the text out in the pieces that a line read into a
// 540-character buffer gives: the characters up to and including the next LF,
// at most 539 of them. The file is read in large blocks; only the piece
// boundaries follow the small buffer.
class PieceReader {
 public:
  static constexpr std::size_t kMaxPiece = 539;

  struct Piece {
    const char* text = nullptr;  // up to the piece's first zero byte, without its LF
    std::size_t size = 0;        // characters of text, 0 for a blank piece
    std::uint64_t line = 0;      // 1-based line of the file the piece belongs to
  };

  // Reads at most length bytes (the length taken when the file was opened), so
  // a file that grows meanwhile cannot outrun a buffer sized from that length.
  PieceReader(std::FILE* file, std::uint64_t length);

  // Room that Next needs at copy: a piece's bytes and what its search may copy beyond.
  static constexpr std::size_t kCopyRoom = kMaxPiece + 1 + 16;

  // The next piece, valid until the next call; false at the end of the file or
  // after a read error. Its text is also copied to copy, which must have
  // kCopyRoom bytes of room; bytes after the text there are scratch.
  bool Next(Piece& piece, char* copy);
  bool Failed() const { return failed_; }

 private:
  void Refill();
  void FindZero();

  std::FILE* file_;
  std::uint64_t remaining_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;  // bytes of the file not yet handed out: [begin_, end_)
  std::size_t end_ = 0;
  std::size_t zero_ = 0;  // the first zero byte at or after begin_, or end_ if none
  std::uint64_t line_ = 1;
  bool atEnd_ = false;  // nothing more will be read
  bool failed_ = false;
};
