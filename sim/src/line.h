// The device end of the serial line: waits for and reads the host's bytes, writes answers, and tells
// "no host yet" from "host gone".
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace devsim {

class OpenWatch;

class Line {
 public:
  enum class Status {
    Ok,       // bytes are waiting (or the wait ended by its deadline)
    Gone,     // the host closed its end, after having sent at least one byte
    Stopped,  // the stop flag, or the idle abort before the first byte
    HangUp,   // the byte budget before a scripted hang-up is used up
  };

  // hangUpAfter: hang up once this many bytes have arrived (bytes beyond it are dropped unread).
  // watch (optional): the node's opens and closes, so a host that closes and opens again at once
  // ends the session, and its new bytes stay unread for the next one.
  Line(int fd, const std::atomic<bool>* stop, const std::atomic<bool>* idleAbort, std::optional<size_t> hangUpAfter,
       OpenWatch* watch = nullptr);

  // Reads whatever arrives until the deadline; returns early with Ok as soon as `want` bytes are
  // pending. A deadline of nullopt waits without end.
  Status Fill(size_t want, std::optional<std::chrono::steady_clock::time_point> deadline);

  // Takes up to n pending bytes, appending them to out.
  size_t Take(size_t n, std::vector<uint8_t>& out);
  size_t Pending() const { return pending_.size(); }
  size_t Received() const { return received_; }
  bool Started() const { return received_ > 0; }

  // Bytes received since the last call (the "bytes between two answers" count).
  size_t TakeSinceMark();

  // Writes all of bytes; false when the host is gone or does not drain the line in time.
  bool Write(const std::vector<uint8_t>& bytes);

 private:
  enum class ReadResult { Data, Nothing, Hup };
  ReadResult ReadAvailable();

  int fd_;
  const std::atomic<bool>* stop_;
  const std::atomic<bool>* idleAbort_;
  std::optional<size_t> hangUpAfter_;
  OpenWatch* watch_;
  bool closed_ = false;  // the watch saw the host close after the first byte
  std::deque<uint8_t> pending_;
  size_t received_ = 0;
  size_t sinceMark_ = 0;
};

}  // namespace devsim
