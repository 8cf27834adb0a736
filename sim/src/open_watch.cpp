#include "devsim/open_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace devsim {

OpenWatch::OpenWatch(const std::string& path) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "inotify_init1");
  if (inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
    const int error = errno;
    close(fd_);
    throw std::system_error(error, std::generic_category(), "inotify_add_watch " + path);
  }
}

OpenWatch::~OpenWatch() {
  if (fd_ >= 0) close(fd_);
}

bool OpenWatch::ClosedSinceLast() {
  bool closed = false;
  alignas(inotify_event) std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t n = read(fd_, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return closed;
    for (ssize_t at = 0; at < n;) {
      inotify_event event{};
      std::memcpy(&event, buffer.data() + at, sizeof event);
      at += static_cast<ssize_t>(sizeof event + event.len);
      if ((event.mask & IN_OPEN) != 0) ++opens_;
      if ((event.mask & IN_CLOSE) != 0 && opens_ > 0 && --opens_ == 0) closed = true;
      // Events were lost: the count is unknown, so nothing is concluded from it.
      if ((event.mask & IN_Q_OVERFLOW) != 0) opens_ = 0;
    }
  }
}

}  // namespace devsim
