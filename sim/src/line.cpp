#include "line.h"

#include "devsim/open_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <thread>
#include <utility>

namespace devsim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSliceMs = 50;       // the stop flag is looked at this often
constexpr int kNoHostPollMs = 10;  // a line without a host polls as hung up at once: sleep instead
constexpr int kWriteTimeoutMs = 2000;

bool Set(const std::atomic<bool>* flag) {
  return flag != nullptr && flag->load();
}

}  // namespace

Line::Line(int fd, const std::atomic<bool>* stop, const std::atomic<bool>* idleAbort, std::optional<size_t> hangUpAfter,
           OpenWatch* watch)
    : fd_(fd), stop_(stop), idleAbort_(idleAbort), hangUpAfter_(hangUpAfter), watch_(watch) {
  const int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0) fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

Line::ReadResult Line::ReadAvailable() {
  bool any = false;
  std::array<uint8_t, 4096> buffer{};
  for (;;) {
    // Looked at before every read: what a host wrote after closing is the next session's. Closes
    // before the first byte were earlier hosts'.
    if (watch_ != nullptr && watch_->ClosedSinceLast() && Started()) closed_ = true;
    if (closed_) return any ? ReadResult::Data : ReadResult::Hup;
    const ssize_t n = read(fd_, buffer.data(), buffer.size());
    if (n > 0) {
      size_t keep = static_cast<size_t>(n);
      if (hangUpAfter_) keep = std::min(keep, *hangUpAfter_ - std::min(*hangUpAfter_, received_));
      pending_.insert(pending_.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(keep));
      received_ += keep;
      sinceMark_ += keep;
      any = true;
      if (hangUpAfter_ && received_ >= *hangUpAfter_) return ReadResult::Data;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return any ? ReadResult::Data : ReadResult::Nothing;
    // 0 or EIO: the other end is closed (a pty master without a slave, a umockdev node not opened).
    return any ? ReadResult::Data : ReadResult::Hup;
  }
}

Line::Status Line::Fill(size_t want, std::optional<Clock::time_point> deadline) {
  for (;;) {
    if (hangUpAfter_ && received_ >= *hangUpAfter_) return Status::HangUp;
    if (pending_.size() >= want) return Status::Ok;
    if (Set(stop_) || (!Started() && Set(idleAbort_))) return Status::Stopped;
    // Polls at least once, so a deadline already past still picks up what has arrived.
    int waitMs = kSliceMs;
    if (deadline) {
      // Rounded up: the last part of a millisecond, rounded down to 0, would spin until the deadline.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      waitMs = static_cast<int>(std::clamp<long long>(left, 0, kSliceMs));
    }
    // The watch wakes the wait too, so a close is seen while the host opens again and stays silent.
    std::array<pollfd, 2> pfds{pollfd{fd_, POLLIN, 0}, pollfd{watch_ != nullptr ? watch_->Fd() : -1, POLLIN, 0}};
    const int ready = poll(pfds.data(), pfds.size(), waitMs);
    if (ready < 0 && errno != EINTR) return Started() ? Status::Gone : Status::Stopped;
    // A host that writes just after a new configuration was given must meet that one: its first
    // bytes are left for the next session.
    if (ready > 0 && !Started() && Set(idleAbort_)) return Status::Stopped;
    if (ready > 0 && ReadAvailable() == ReadResult::Hup) {
      if (Started()) return Status::Gone;
      std::this_thread::sleep_for(std::chrono::milliseconds(kNoHostPollMs));
    }
    if (deadline && Clock::now() >= *deadline) {
      if (hangUpAfter_ && received_ >= *hangUpAfter_) return Status::HangUp;
      return Status::Ok;
    }
  }
}

size_t Line::Take(size_t n, std::vector<uint8_t>& out) {
  const size_t count = std::min(n, pending_.size());
  out.insert(out.end(), pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
  return count;
}

size_t Line::TakeSinceMark() {
  // Reads and zeroes the count in one go; pending_ and received_ stay as they are.
  return std::exchange(sinceMark_, 0);
}

bool Line::Write(const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  // One deadline for the whole answer, not for each write. It is looked at only when the line
  // takes no more bytes.
  const auto deadline = Clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
  while (done < bytes.size()) {
    const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd pfd{fd_, POLLOUT, 0};
    if (poll(&pfd, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
    // A hang-up without POLLOUT means that nobody will drain the line. If POLLOUT is set as well,
    // the next write decides.
    if ((pfd.revents & (POLLHUP | POLLERR)) != 0 && (pfd.revents & POLLOUT) == 0) return false;
  }
  return true;
}

}  // namespace devsim
