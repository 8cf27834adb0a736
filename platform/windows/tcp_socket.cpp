// TCP on Winsock: a non-blocking socket, waiting with select.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// clang-format off: winsock2.h before anything that pulls in windows.h
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include "tcp_socket.h"

#include <chrono>
#include <climits>

namespace mardiko {

namespace {

using Clock = std::chrono::steady_clock;

// Rounded up, so that a wait is not cut just short of the deadline: 0.4 ms left gives 1, and 0
// comes back only once the deadline is reached. Send takes that 0 as its time-out.
int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// select's wait; a negative time-out waits for good.
int Wait(SOCKET s, bool forWrite, int timeoutMs, bool* failed = nullptr) {
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(s, &ready);
  fd_set errors;
  FD_ZERO(&errors);
  FD_SET(s, &errors);
  // The second field counts microseconds: 2500 ms gives 2 and 500000. For a negative time-out the
  // value is not used, as select gets a null pointer instead.
  timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  const int n =
      select(0, forWrite ? nullptr : &ready, forWrite ? &ready : nullptr, &errors, timeoutMs < 0 ? nullptr : &limit);
  // The error set ends a wait too, but only a caller that passes failed learns of it here; the
  // others meet the error in their next recv or send.
  if (failed != nullptr) *failed = n > 0 && FD_ISSET(s, &errors);
  return n;
}

// Winsock is started once per socket and ended with it; the system counts the starts.
class WinsockTcpSocket final : public TcpSocket {
 public:
  // Takes over a connected socket together with the WSAStartup that ConnectTcp made for it. The
  // destructor gives both back, the socket first, while Winsock is still running.
  explicit WinsockTcpSocket(SOCKET s) : socket_(s) {}
  ~WinsockTcpSocket() override {
    closesocket(socket_);
    WSACleanup();
  }
  WinsockTcpSocket(const WinsockTcpSocket&) = delete;
  WinsockTcpSocket& operator=(const WinsockTcpSocket&) = delete;

  ReceiveStatus Receive(std::uint8_t* buffer, std::size_t size, int timeoutMs, std::size_t& count) override {
    count = 0;
    const int ready = Wait(socket_, false, timeoutMs);
    if (ready == SOCKET_ERROR) return ReceiveStatus::Failed;
    if (ready == 0) return ReceiveStatus::TimedOut;
    const int n = recv(socket_, reinterpret_cast<char*>(buffer), size > INT_MAX ? INT_MAX : static_cast<int>(size), 0);
    if (n > 0) {
      count = static_cast<std::size_t>(n);
      return ReceiveStatus::Data;
    }
    if (n == 0) return ReceiveStatus::Closed;
    const int error = WSAGetLastError();
    // The socket was reported ready but had nothing to give after all. This counts as a time-out
    // even if timeoutMs has not run out, and the caller may ask again.
    if (error == WSAEWOULDBLOCK || error == WSAEINTR) return ReceiveStatus::TimedOut;
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAETIMEDOUT ? ReceiveStatus::Closed
                                                                                       : ReceiveStatus::Failed;
  }

  SendStatus Send(const std::uint8_t* bytes, std::size_t count, int timeoutMs) override {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t sent = 0;
    // Sending is tried before any wait, so a time-out of 0 still hands over what the system takes
    // at once. The deadline covers the whole message, not each piece, and on TimedOut the first
    // part of the bytes may already have gone.
    while (sent < count) {
      const std::size_t left = count - sent;
      const int n = send(socket_, reinterpret_cast<const char*>(bytes + sent),
                         left > INT_MAX ? INT_MAX : static_cast<int>(left), 0);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n == SOCKET_ERROR) {
        const int error = WSAGetLastError();
        if (error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAESHUTDOWN || error == WSAETIMEDOUT) {
          return SendStatus::Closed;
        }
        if (error != WSAEWOULDBLOCK) return SendStatus::Failed;
      }
      const int timeout = MsLeft(deadline);
      if (timeout == 0) return SendStatus::TimedOut;
      // A wait that runs out is not judged here: the loop tries send once more, and if there is
      // still no room MsLeft decides.
      if (Wait(socket_, true, timeout) == SOCKET_ERROR) return SendStatus::Failed;
    }
    return SendStatus::Sent;
  }

 private:
  SOCKET socket_;
};

ConnectError ErrorOf(int error) {
  switch (error) {
    case WSAECONNREFUSED:
      return ConnectError::Refused;
    case WSAETIMEDOUT:
      return ConnectError::NoAnswer;
    default:
      return ConnectError::Failed;
  }
}

// One address: the connect, bounded by the time-out.
ConnectError ConnectTo(const addrinfo& address, int timeoutMs, SOCKET& out) {
  // The socket belongs to this function until out is set: each later failure only sets result, and
  // all of them meet at the one closesocket below.
  const SOCKET s = socket(address.ai_family, address.ai_socktype, address.ai_protocol);
  if (s == INVALID_SOCKET) return ConnectError::Failed;
  u_long nonBlocking = 1;
  ConnectError result = ConnectError::None;
  if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    result = ConnectError::Failed;
  } else if (connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
    if (WSAGetLastError() != WSAEWOULDBLOCK) {
      result = ErrorOf(WSAGetLastError());
    } else {
      // A refused connect shows in the error set, a made one in the write set.
      bool failed = false;
      const int ready = Wait(s, true, timeoutMs, &failed);
      if (ready == 0) {
        result = ConnectError::NoAnswer;
      } else if (ready == SOCKET_ERROR) {
        result = ConnectError::Failed;
      } else if (failed) {
        int error = 0;
        int length = sizeof error;
        // select tells only that the connect failed; the reason is kept in SO_ERROR, for example
        // WSAECONNREFUSED, which ErrorOf turns into Refused.
        getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
        result = error == 0 ? ConnectError::Failed : ErrorOf(error);
      }
    }
  }
  if (result != ConnectError::None) {
    closesocket(s);
    return result;
  }
  // Small writes go out at once instead of being gathered while earlier ones are unacknowledged.
  // The result is not looked at: a connection without the option is still used.
  const BOOL on = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  out = s;
  return ConnectError::None;
}

}  // namespace

std::unique_ptr<TcpSocket> ConnectTcp(const std::string& host, const std::string& port, int connectTimeoutMs,
                                      ConnectError& error) {
  WSADATA data{};
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    error = ConnectError::Failed;
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const int lookup = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (lookup != 0) {
    error = lookup == WSAHOST_NOT_FOUND || lookup == WSANO_DATA || lookup == WSATRY_AGAIN || lookup == WSANO_RECOVERY
                ? ConnectError::HostNotFound
                : ConnectError::Failed;
    WSACleanup();
    return nullptr;
  }
  // Every address the name has, in the resolver's order; the last one's failure is told.
  error = ConnectError::Failed;
  std::unique_ptr<TcpSocket> connected;
  // Each address gets the full time-out: with 2000 ms, three silent ones take about 6 s. The loop
  // ends at the first connection, which leaves error at None.
  for (const addrinfo* address = found; address != nullptr && !connected; address = address->ai_next) {
    SOCKET s = INVALID_SOCKET;
    error = ConnectTo(*address, connectTimeoutMs, s);
    if (error == ConnectError::None) connected = std::make_unique<WinsockTcpSocket>(s);
  }
  freeaddrinfo(found);
  // A made connection keeps its start of Winsock for the socket's destructor; only a failure gives
  // it back here, after freeaddrinfo has released the list.
  if (!connected) WSACleanup();
  return connected;
}

}  // namespace mardiko
