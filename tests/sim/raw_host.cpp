/*
 * Plays the host's side of the link over a descriptor opened non-blocking. Send and Read wait in
 * poll with a limit, so a silent device makes a test fail and not hang. Download is built on the
 * two: it sends a piece, goes on only after a single zero byte, and stops at the first exchange
 * that fails.
 */
#include "raw_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace devsim_test {

RawHost::RawHost(const std::string& path) {
  // O_NOCTTY keeps the pty from becoming the test's controlling terminal.
  fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(fd_, 0) << "open " << path << ": " << std::strerror(errno);
}

RawHost::~RawHost() {
  Close();
}

void RawHost::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool RawHost::Send(const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd pfd{fd_, POLLOUT, 0};
      if (poll(&pfd, 1, 2000) <= 0) return false;
    } else if (!(n < 0 && errno == EINTR)) {
      return false;
    }
  }
  return true;
}

Bytes RawHost::Read(size_t n, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  Bytes got;
  while (got.size() < n) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd pfd{fd_, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, where the deadline decides.
    if (poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
    uint8_t buffer[64];
    // Asks for no more than is still wanted, so later answers stay queued for the next Read.
    const ssize_t r = read(fd_, buffer, std::min(sizeof buffer, n - got.size()));
    if (r > 0) {
      got.insert(got.end(), buffer, buffer + r);
    } else if (r < 0 && errno == EAGAIN) {
      continue;
    } else {
      hungUp_ = true;  // 0 with POLLHUP, or EIO: the device end is gone
      break;
    }
  }
  return got;
}

Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  // 7 * 256 is 0 modulo 256, so without the i >> 8 term the data would repeat every four chunks
  // and a misplaced one could go unseen.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return bytes;
}

std::string Download(RawHost& host, const Bytes& selfProgram, const Bytes& image) {
  auto exchange = [&host](const Bytes& piece) { return host.Send(piece) && host.Read(1) == Bytes{0x00}; };
  if (!exchange(kSelfStart)) return "self start";
  // Sizes must be multiples of 64, or the last piece would run past the end.
  for (size_t offset = 0; offset < selfProgram.size(); offset += 64) {
    if (!exchange(Bytes(selfProgram.begin() + offset, selfProgram.begin() + offset + 64))) {
      return "self program chunk " + std::to_string(offset / 64);
    }
  }
  // Left unread, it would be taken for the first image chunk's acknowledge.
  host.Read(1, 300);  // the closing byte: not examined, may be absent
  for (size_t offset = 0; offset < image.size(); offset += 64) {
    if (!exchange(Bytes(image.begin() + offset, image.begin() + offset + 64))) {
      return "image chunk " + std::to_string(offset / 64);
    }
  }
  if (host.Read(1) != Bytes{0x00}) return "final acknowledge";
  return "";
}

}  // namespace devsim_test
