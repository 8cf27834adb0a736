// The time-out rules of PortTimeouts, for the ports that keep them themselves
// (a Linux tty, a remote port); a Windows COM port has the system keep them.
#pragma once

#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/serial_port.h"

namespace mardiko {

using PortClock = std::chrono::steady_clock;

// Milliseconds until deadline, rounded up so a wait never ends just before it.
inline int MillisecondsUntil(PortClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - PortClock::now()).count();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// One read of count bytes, from now: it ends at readMultiplier * count +
// readConstant, or readInterval after the last byte that came (the interval is
// not armed before the first).
class ReadDeadline {
 public:
  ReadDeadline(const PortTimeouts& timeouts, std::size_t count) : interval_(timeouts.readInterval) {
    if (timeouts.readMultiplier != 0 || timeouts.readConstant != 0) {
      total_ = PortClock::now() +
               std::chrono::milliseconds(std::uint64_t{timeouts.readMultiplier} * count + timeouts.readConstant);
    }
  }

  void ByteArrived() {
    if (interval_ != 0) intervalEnd_ = PortClock::now() + std::chrono::milliseconds(interval_);
  }

  bool Expired() const {
    const std::optional<PortClock::time_point> end = End();
    return end && PortClock::now() >= *end;
  }

  // How long to wait for more: milliseconds, or -1 while no end is set.
  int WaitMs() const {
    const std::optional<PortClock::time_point> end = End();
    return end ? MillisecondsUntil(*end) : -1;
  }

 private:
  std::optional<PortClock::time_point> End() const {
    if (intervalEnd_ && (!total_ || *intervalEnd_ < *total_)) return intervalEnd_;
    return total_;
  }

  std::uint32_t interval_;
  std::optional<PortClock::time_point> total_;
  std::optional<PortClock::time_point> intervalEnd_;
};

// Milliseconds for a write of count bytes. A write is never unbounded: without
// write time-outs of its own it gets 10 ms per byte and 1000 ms.
inline std::uint64_t WriteTimeoutMs(const PortTimeouts& timeouts, bool set, std::size_t count) {
  std::uint32_t multiplier = timeouts.writeMultiplier;
  std::uint32_t constant = timeouts.writeConstant;
  if (!set || (multiplier == 0 && constant == 0)) {
    multiplier = 10;
    constant = 1000;
  }
  return std::uint64_t{multiplier} * count + constant;
}

}  // namespace mardiko
