#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/serial_port.h"

// A pseudo-terminal whose master end the test plays as the device.
class PtyPair {
 public:
  PtyPair() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
      char name[128] = {};
      if (ptsname_r(master_, name, sizeof name) == 0) slavePath_ = name;
    }
  }
  ~PtyPair() { CloseMaster(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool Ok() const { return master_ >= 0 && !slavePath_.empty(); }
  int Master() const { return master_; }
  const std::string& SlavePath() const { return slavePath_; }
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  std::string slavePath_;
};

// Writes the given pieces to fd, each after its delay (milliseconds since the
// previous piece), on a thread of its own.
class FarEnd {
 public:
  struct Piece {
    int delayMs;
    std::string bytes;
  };
  FarEnd(int fd, std::vector<Piece> pieces)
      : thread_([fd, pieces = std::move(pieces)] {
          for (const Piece& p : pieces) {
            std::this_thread::sleep_for(std::chrono::milliseconds(p.delayMs));
            if (!p.bytes.empty() && write(fd, p.bytes.data(), p.bytes.size()) < 0) return;
          }
        }) {}
  ~FarEnd() { thread_.join(); }
  FarEnd(const FarEnd&) = delete;
  FarEnd& operator=(const FarEnd&) = delete;

 private:
  std::thread thread_;
};

// True when bytes written through port arrive at the device end fd.
inline bool ReachesDeviceEnd(mardiko::SerialPort& port, int deviceFd) {
  const std::string sent = "PING";
  if (port.Write(reinterpret_cast<const std::uint8_t*>(sent.data()), sent.size()) != mardiko::WriteStatus::Complete) {
    return false;
  }
  std::string got;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (got.size() < sent.size() && std::chrono::steady_clock::now() < until) {
    pollfd pfd{deviceFd, POLLIN, 0};
    if (poll(&pfd, 1, 100) <= 0) continue;
    char buffer[8];
    const ssize_t n = read(deviceFd, buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
  }
  return got == sent;
}
