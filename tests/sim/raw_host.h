// A tiny host for the simulator's tests, written from the wire protocol on its own: raw writes and
// reads on the pty slave, with the byte values spelled out here rather than taken from sim/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace devsim_test {

using Bytes = std::vector<uint8_t>;

inline const Bytes kSelfStart = {0x00, 0xBB, 0x5A, 0xC3};
inline const Bytes kKindRequest = {0x00, 0xCE, 0x00, 0x00};

class RawHost {
 public:
  explicit RawHost(const std::string& path);  // fails the test (and stays closed) when it cannot open
  ~RawHost();
  RawHost(const RawHost&) = delete;
  RawHost& operator=(const RawHost&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  bool Send(const Bytes& bytes);
  // Up to n bytes, waiting at most timeoutMs in all; stops early when the line hangs up.
  Bytes Read(size_t n, int timeoutMs = 2000);
  bool HungUp() const { return hungUp_; }
  void Close();

 private:
  int fd_ = -1;
  bool hungUp_ = false;
};

// Deterministic data for a chunked transfer.
Bytes Pattern(size_t size, uint8_t seed);

// Runs a whole download the way the protocol asks; returns the number of the first exchange that
// went wrong (a message), or an empty string.
std::string Download(RawHost& host, const Bytes& selfProgram, const Bytes& image);

}  // namespace devsim_test
