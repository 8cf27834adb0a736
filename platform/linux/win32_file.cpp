// Files and ttys behind Win32 handles: open with share modes, close, and reads
// and writes under the Win32 time-out rules, on a non-blocking descriptor.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>

#include "port_object.h"
#include "unique_fd.h"

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Milliseconds until deadline, rounded up so poll never wakes just before it.
int PollTimeout(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<Milliseconds>(left).count();
  return ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms);
}

bool Hangup(short revents) {
  return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* /*security*/,
                   DWORD creationDisposition, DWORD /*flagsAndAttributes*/, HANDLE templateFile) {
  if (fileName == nullptr || creationDisposition != OPEN_EXISTING || templateFile != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const bool read = (desiredAccess & GENERIC_READ) != 0;
  const bool write = (desiredAccess & GENERIC_WRITE) != 0;
  const int access = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  UniqueFd fd(open(fileName, access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  // flock holds for root too, which TIOCEXCL does not; the shared lock of a trial
  // open lets trial opens coexist but never one beside an exclusive holder.
  const bool exclusive = (shareMode & (FILE_SHARE_READ | FILE_SHARE_WRITE)) == 0;
  if (flock(fd.get(), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    SetLastError(errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : Win32ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  auto port = std::make_unique<PortObject>();
  // A device is one program's at a time, whatever the share mode: a terminal
  // program left open on a serial port would eat the acknowledges. Our own
  // descriptors don't count, so the trial handle never blocks the real open.
  struct stat info {};
  if (fstat(fd.get(), &info) == 0 && S_ISCHR(info.st_mode)) {
    if (FindPortHolder(fileName, fd.get())) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return INVALID_HANDLE_VALUE;
    }
    if (exclusive && port->lock.Take(fileName, nullptr) == UucpLock::Result::HeldByOther) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return INVALID_HANDLE_VALUE;
    }
  }
  // Anything that isn't a tty (a regular file given as a port path) opens, but
  // GetCommState and SetCommState fail on it, so it never passes as a port.
  if (isatty(fd.get()) != 0) {
    port->exclusiveTty = exclusive && ioctl(fd.get(), TIOCEXCL) == 0;
    if (!MakeLineRaw(fd.get())) {
      const int error = errno;
      if (port->exclusiveTty) ioctl(fd.get(), TIOCNXCL);
      SetLastError(Win32ErrorFromErrno(error));
      return INVALID_HANDLE_VALUE;
    }
  }
  port->fd = fd.release();
  return RegisterPort(std::move(port));
}

BOOL CloseHandle(HANDLE object) {
  const std::unique_ptr<PortObject> port = UnregisterPort(object);
  if (!port) return Fail(ERROR_INVALID_HANDLE);
  if (port->exclusiveTty) ioctl(port->fd, TIOCNXCL);
  flock(port->fd, LOCK_UN);
  return close(port->fd) == 0 ? TRUE : Fail(Win32ErrorFromErrno(errno));
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, OVERLAPPED* overlapped) {
  if (bytesRead != nullptr) *bytesRead = 0;
  PortObject* port = FindPort(file);
  if (port == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (overlapped != nullptr || (buffer == nullptr && bytesToRead != 0)) return Fail(ERROR_INVALID_PARAMETER);
  ++port->counters.readCalls;

  const COMMTIMEOUTS& t = port->timeouts;
  const auto start = Clock::now();
  const bool returnAtOnce =
      t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0;
  std::optional<Clock::time_point> totalDeadline;
  if (t.ReadTotalTimeoutMultiplier != 0 || t.ReadTotalTimeoutConstant != 0) {
    const std::uint64_t totalMs =
        std::uint64_t{t.ReadTotalTimeoutMultiplier} * bytesToRead + t.ReadTotalTimeoutConstant;
    totalDeadline = start + Milliseconds(totalMs);
  }
  const bool useInterval = t.ReadIntervalTimeout != 0 && !returnAtOnce;
  std::optional<Clock::time_point> intervalDeadline;  // armed by the first byte

  auto* out = static_cast<unsigned char*>(buffer);
  DWORD got = 0;
  bool hungUp = false;
  BOOL result = TRUE;
  while (got < bytesToRead) {
    const ssize_t n = read(port->fd, out + got, bytesToRead - got);
    if (n > 0) {
      got += static_cast<DWORD>(n);
      if (useInterval) intervalDeadline = Clock::now() + Milliseconds(t.ReadIntervalTimeout);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      result = Fail(Win32ErrorFromErrno(errno));
      break;
    }
    // With VMIN 0 a read of 0 also means "nothing yet"; only poll tells a hang-up.
    if (hungUp) {
      result = Fail(ERROR_GEN_FAILURE);
      break;
    }
    if (returnAtOnce) break;
    std::optional<Clock::time_point> deadline = totalDeadline;
    if (intervalDeadline && (!deadline || *intervalDeadline < *deadline)) deadline = intervalDeadline;
    if (deadline && Clock::now() >= *deadline) break;  // time-out: success with what arrived

    pollfd pfd{port->fd, POLLIN, 0};
    const int ready = poll(&pfd, 1, deadline ? PollTimeout(*deadline) : -1);
    if (ready < 0 && errno != EINTR) {
      result = Fail(Win32ErrorFromErrno(errno));
      break;
    }
    if (ready > 0) hungUp = Hangup(pfd.revents);
  }
  port->counters.bytesRead += got;
  if (bytesRead != nullptr) *bytesRead = got;
  return result;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, OVERLAPPED* overlapped) {
  if (bytesWritten != nullptr) *bytesWritten = 0;
  PortObject* port = FindPort(file);
  if (port == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (overlapped != nullptr || (buffer == nullptr && bytesToWrite != 0)) return Fail(ERROR_INVALID_PARAMETER);
  ++port->counters.writeCalls;

  DWORD multiplier = port->timeouts.WriteTotalTimeoutMultiplier;
  DWORD constant = port->timeouts.WriteTotalTimeoutConstant;
  if (!port->timeoutsSet || (multiplier == 0 && constant == 0)) {
    multiplier = kDefaultWriteTimeoutMultiplier;
    constant = kDefaultWriteTimeoutConstant;
  }
  const auto deadline = Clock::now() + Milliseconds(std::uint64_t{multiplier} * bytesToWrite + constant);

  const auto* in = static_cast<const unsigned char*>(buffer);
  DWORD sent = 0;
  BOOL result = TRUE;
  while (sent < bytesToWrite) {
    const ssize_t n = write(port->fd, in + sent, bytesToWrite - sent);
    if (n > 0) {
      sent += static_cast<DWORD>(n);
      port->counters.bytesWritten += static_cast<std::uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      result = Fail(Win32ErrorFromErrno(errno));
      break;
    }
    const int timeout = PollTimeout(deadline);
    if (timeout == 0) {
      result = Fail(ERROR_TIMEOUT);  // never a short success
      break;
    }
    pollfd pfd{port->fd, POLLOUT, 0};
    const int ready = poll(&pfd, 1, timeout);
    if (ready < 0 && errno != EINTR) {
      result = Fail(Win32ErrorFromErrno(errno));
      break;
    }
    if (ready > 0 && Hangup(pfd.revents)) {
      result = Fail(ERROR_GEN_FAILURE);
      break;
    }
  }
  if (bytesWritten != nullptr) *bytesWritten = sent;
  return result;
}
