// TCP on POSIX sockets: a non-blocking descriptor, waiting with poll.
#include "tcp_socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>

#include "unique_fd.h"

namespace mardiko {

namespace {

using Clock = std::chrono::steady_clock;

// Opens TCP connections and moves bytes over them, with poll as the place where sockets wait.
// ConnectTcp resolves the name and hands one address after another to ConnectTo until one
// connects, then gives that descriptor to a PosixTcpSocket, which owns it. Send and ConnectTo fix
// a deadline once and take the time left before each poll, so retries and signals don't stretch
// the limit; Receive makes a single wait. errno values end here: callers see only the status
// enums.
int MsLeft(Clock::time_point deadline) {
  // Rounded up: 0.2 ms left gives 1, so 0 means the deadline has passed.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

class PosixTcpSocket final : public TcpSocket {
 public:
  explicit PosixTcpSocket(int fd) : fd_(fd) {}

  // One wait and at most one recv, so Data may bring fewer bytes than size. A signal also ends the
  // wait as TimedOut; a caller with a deadline works out the rest and calls again. size must be
  // above 0, as a recv of 0 bytes returns 0 and would read as Closed.
  ReceiveStatus Receive(std::uint8_t* buffer, std::size_t size, int timeoutMs, std::size_t& count) override {
    count = 0;
    pollfd pfd{fd_.get(), POLLIN, 0};
    const int ready = poll(&pfd, 1, timeoutMs < 0 ? -1 : timeoutMs);
    if (ready < 0) return errno == EINTR ? ReceiveStatus::TimedOut : ReceiveStatus::Failed;
    if (ready == 0) return ReceiveStatus::TimedOut;
    const ssize_t n = recv(fd_.get(), buffer, size, MSG_DONTWAIT);
    if (n > 0) {
      count = static_cast<std::size_t>(n);
      return ReceiveStatus::Data;
    }
    if (n == 0) return ReceiveStatus::Closed;
    // Readiness can be gone again by the time of the recv; that counts as nothing yet, not as a
    // failure.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return ReceiveStatus::TimedOut;
    return errno == ECONNRESET || errno == EPIPE || errno == ETIMEDOUT ? ReceiveStatus::Closed : ReceiveStatus::Failed;
  }

  // Sent means the kernel took all count bytes, not that the peer has them. After any other status
  // part of them may have gone out, and how many is not told, so the caller can't resume.
  SendStatus Send(const std::uint8_t* bytes, std::size_t count, int timeoutMs) override {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t sent = 0;
    while (sent < count) {
      // MSG_NOSIGNAL: a peer gone away fails the write instead of killing us with SIGPIPE.
      const ssize_t n = send(fd_.get(), bytes + sent, count - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        return errno == EPIPE || errno == ECONNRESET || errno == ETIMEDOUT ? SendStatus::Closed : SendStatus::Failed;
      }
      // Looked at only when the socket takes no more: even with a timeoutMs of 0, whatever fits
      // the send buffer goes out.
      const int timeout = MsLeft(deadline);
      if (timeout == 0) return SendStatus::TimedOut;
      pollfd pfd{fd_.get(), POLLOUT, 0};
      // A time-out or a hang-up needs no check here: the next send or MsLeft tells it.
      if (poll(&pfd, 1, timeout) < 0 && errno != EINTR) return SendStatus::Failed;
    }
    return SendStatus::Sent;
  }

 private:
  UniqueFd fd_;
};

ConnectError ErrorOf(int error) {
  switch (error) {
    case ECONNREFUSED:
      return ConnectError::Refused;
    case ETIMEDOUT:
      return ConnectError::NoAnswer;
    default:
      return ConnectError::Failed;
  }
}

// One address: the connect, bounded by the time-out.
ConnectError ConnectTo(const addrinfo& address, int timeoutMs, int& out) {
  UniqueFd fd(socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol));
  if (fd.get() < 0) return ConnectError::Failed;
  if (connect(fd.get(), address.ai_addr, address.ai_addrlen) != 0) {
    // A non-blocking connect normally reports EINPROGRESS; any other error is final for this
    // address.
    if (errno != EINPROGRESS) return ErrorOf(errno);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      pollfd pfd{fd.get(), POLLOUT, 0};
      const int ready = poll(&pfd, 1, MsLeft(deadline));
      if (ready > 0) break;
      if (ready == 0) return ConnectError::NoAnswer;
      if (errno != EINTR) return ConnectError::Failed;
    }
    int error = 0;
    socklen_t length = sizeof error;
    // POLLOUT says only that the attempt has ended; SO_ERROR holds how.
    if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return ConnectError::Failed;
    if (error != 0) return ErrorOf(error);
  }
  const int on = 1;
  // Small writes go out at once instead of waiting for earlier ones to be acknowledged. The result
  // is not examined: the connection works without it.
  setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  out = fd.release();
  return ConnectError::None;
}

}  // namespace

std::unique_ptr<TcpSocket> ConnectTcp(const std::string& host, const std::string& port, int connectTimeoutMs,
                                      ConnectError& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int lookup = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (lookup != 0) {
    error = lookup == EAI_NONAME || lookup == EAI_AGAIN || lookup == EAI_FAIL || lookup == EAI_NODATA
                ? ConnectError::HostNotFound
                : ConnectError::Failed;
    return nullptr;
  }
  // Every address the name has, in the resolver's order; the last one's failure is told.
  error = ConnectError::Failed;
  std::unique_ptr<TcpSocket> connected;
  // Each address gets the whole time-out: with 5000 ms, two silent addresses take about 10 s.
  for (const addrinfo* address = found; address != nullptr && !connected; address = address->ai_next) {
    int fd = -1;
    error = ConnectTo(*address, connectTimeoutMs, fd);
    if (error == ConnectError::None) connected = std::make_unique<PosixTcpSocket>(fd);
  }
  freeaddrinfo(found);
  return connected;
}

}  // namespace mardiko
