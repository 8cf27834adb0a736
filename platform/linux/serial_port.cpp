// A tty opened for the adapter: the exclusive open (flock, TIOCEXCL, our lock
// file, no other holder), raw mode, and reads and writes under the port's
// time-outs on a non-blocking descriptor, waiting with poll. A remote port's
// name goes to the remote client instead.
#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <optional>

#include "opener_census.h"
#include "port_holders.h"
#include "port_timing.h"
#include "remote_port.h"
#include "termios2_line.h"
#include "unique_fd.h"

namespace mardiko {

namespace {

OpenError OpenErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
      return OpenError::Gone;
    case EACCES:
    case EPERM:
    case EROFS:
      return OpenError::AccessDenied;
    case EBUSY:
    case EWOULDBLOCK:
      return OpenError::Busy;
    default:
      return OpenError::CannotOpen;
  }
}

bool Hangup(short revents) {
  return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

PortOpening Refused(OpenError error) {
  return PortOpening{SerialPort(), error};
}

// A tty (or, refused later, any other file) opened by path.
class LocalPort final : public SerialPortBackend {
 public:
  LocalPort() = default;
  LocalPort(const LocalPort&) = delete;
  LocalPort& operator=(const LocalPort&) = delete;
  ~LocalPort() override {
    if (fd < 0) return;
    if (exclusiveTty) ioctl(fd, TIOCNXCL);
    flock(fd, LOCK_UN);
    close(fd);
  }

  bool SetTimeouts(const PortTimeouts& timeouts) override;
  bool ReadLineSettings() override;
  bool SetLineRate(std::uint32_t bitsPerSecond) override;
  WriteStatus Write(const std::uint8_t* bytes, std::size_t count) override;
  ReadResult Read(std::uint8_t* buffer, std::size_t count) override;

  int fd = -1;
  bool exclusiveTty = false;  // TIOCEXCL set by us, cleared at close
  UucpLock lock;              // ours while an exclusive open holds the tty; removed with the port

 private:
  PortTimeouts timeouts_{};
  bool timeoutsSet_ = false;
  bool lineKnown_ = false;  // line_ holds what ReadLineSettings read
  LineSettings line_{};
};

}  // namespace

PortOpening OpenSerialPort(const std::string& path, ShareMode mode) {
  if (IsRemotePortName(path)) return OpenRemotePort(path);
  const bool exclusive = mode == ShareMode::Exclusive;
  auto port = std::make_unique<LocalPort>();
  // The lock file first: of two programs claiming one port, the one that loses
  // it never opens the tty, so the winner never finds the loser as a holder. A
  // trial open passes over a port that another program has locked.
  struct stat named {};
  const bool lockedFirst = stat(path.c_str(), &named) == 0 && S_ISCHR(named.st_mode);
  if (lockedFirst && (exclusive ? port->lock.Take(path, nullptr) == UucpLock::Result::HeldByOther
                                : LockFileHolder(path).has_value())) {
    return Refused(OpenError::Busy);
  }
  // flock holds for root too, which TIOCEXCL does not; the shared lock of a trial
  // open lets trial opens coexist but never one beside an exclusive holder.
  UniqueFd fd(
      OpenDeviceNode(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB));
  if (fd.get() < 0) return Refused(OpenErrorFromErrno(errno));
  // A device is one program's at a time, whatever the mode: a terminal program
  // left open on a serial port would eat the acknowledges. Our own descriptors
  // don't count, so a trial open never blocks the real one.
  struct stat info {};
  if (fstat(fd.get(), &info) == 0 && S_ISCHR(info.st_mode)) {
    if (FindPortHolder(path, fd.get())) return Refused(OpenError::Busy);
    // A path whose stat didn't say tty before the open (a node made meanwhile).
    if (!lockedFirst && exclusive && port->lock.Take(path, nullptr) == UucpLock::Result::HeldByOther) {
      return Refused(OpenError::Busy);
    }
  }
  // Anything that isn't a tty (a regular file given as a port path) opens, but
  // its line settings can't be read, so it never passes as a port.
  if (isatty(fd.get()) != 0) {
    port->exclusiveTty = exclusive && ioctl(fd.get(), TIOCEXCL) == 0;
    if (!MakeLineRaw(fd.get())) {
      const int error = errno;
      if (port->exclusiveTty) ioctl(fd.get(), TIOCNXCL);
      return Refused(OpenErrorFromErrno(error));
    }
  }
  port->fd = fd.release();
  return PortOpening{SerialPort(std::move(port)), OpenError::None};
}

std::string SerialPortPath(const std::string& name) {
  return name;
}

bool SerialPortPresent(const std::string& name) {
  struct stat info {};
  return ::stat(name.c_str(), &info) == 0;
}

bool LocalPort::SetTimeouts(const PortTimeouts& timeouts) {
  timeouts_ = timeouts;
  timeoutsSet_ = true;
  return true;
}

bool LocalPort::ReadLineSettings() {
  if (!mardiko::ReadLineSettings(fd, line_)) return false;
  lineKnown_ = true;
  return true;
}

bool LocalPort::SetLineRate(std::uint32_t bitsPerSecond) {
  // Everything but the rate goes back as the driver reported it.
  if (!lineKnown_ && !ReadLineSettings()) return false;
  LineSettings wanted = line_;
  SetLineSpeed(wanted, bitsPerSecond);
  if (!WriteLineSettings(fd, wanted)) return false;
  line_ = wanted;
  return true;
}

ReadResult LocalPort::Read(std::uint8_t* buffer, std::size_t count) {
  ReadResult result;
  ReadDeadline deadline(timeouts_, count);
  bool hungUp = false;
  result.status = ReadStatus::Complete;
  while (result.count < count) {
    const ssize_t n = read(fd, buffer + result.count, count - result.count);
    if (n > 0) {
      result.count += static_cast<std::size_t>(n);
      deadline.ByteArrived();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      result.status = errno == EIO ? ReadStatus::HungUp : ReadStatus::Failed;
      break;
    }
    // With VMIN 0 a read of 0 also means "nothing yet"; only poll tells a hang-up.
    if (hungUp) {
      result.status = ReadStatus::HungUp;
      break;
    }
    if (deadline.Expired()) {
      result.status = ReadStatus::TimedOut;
      break;
    }
    pollfd pfd{fd, POLLIN, 0};
    const int ready = poll(&pfd, 1, deadline.WaitMs());
    if (ready < 0 && errno != EINTR) {
      result.status = ReadStatus::Failed;
      break;
    }
    if (ready > 0) hungUp = Hangup(pfd.revents);
  }
  return result;
}

WriteStatus LocalPort::Write(const std::uint8_t* bytes, std::size_t count) {
  const auto deadline = PortClock::now() + std::chrono::milliseconds(WriteTimeoutMs(timeouts_, timeoutsSet_, count));
  std::size_t sent = 0;
  while (sent < count) {
    const ssize_t n = write(fd, bytes + sent, count - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A tty whose other side has gone fails writes with EIO, as it does reads.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      return errno == EIO ? WriteStatus::HungUp : WriteStatus::Failed;
    const int timeout = MillisecondsUntil(deadline);
    if (timeout == 0) return WriteStatus::TimedOut;  // never a short success
    pollfd pfd{fd, POLLOUT, 0};
    const int ready = poll(&pfd, 1, timeout);
    if (ready < 0 && errno != EINTR) return WriteStatus::Failed;
    if (ready > 0 && Hangup(pfd.revents)) return WriteStatus::HungUp;
  }
  return WriteStatus::Complete;
}

}  // namespace mardiko
