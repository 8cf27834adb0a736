// A TCP connection on the system's sockets, for remote serial ports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace mardiko {

enum class ConnectError {
  None,
  HostNotFound,  // the name does not resolve
  Refused,       // nothing listens on the port
  NoAnswer,      // the host did not answer in time
  Failed,        // any other reason
};

enum class ReceiveStatus { Data, TimedOut, Closed, Failed };

// Sent: every byte went out; TimedOut: the peer stopped taking them in time;
// Closed: the peer reset or shut the connection.
enum class SendStatus { Sent, TimedOut, Closed, Failed };

class TcpSocket {
 public:
  virtual ~TcpSocket() = default;
  // Waits up to timeoutMs (negative: no limit) for bytes; Data with count set
  // when some arrived.
  virtual ReceiveStatus Receive(std::uint8_t* buffer, std::size_t size, int timeoutMs, std::size_t& count) = 0;
  // All count bytes within timeoutMs, or why not.
  virtual SendStatus Send(const std::uint8_t* bytes, std::size_t count, int timeoutMs) = 0;
};

// A connection to host:port, with the delay of small writes turned off (every
// piece of the transfer waits for its answer). Gives up on a host that does not
// answer within connectTimeoutMs.
std::unique_ptr<TcpSocket> ConnectTcp(const std::string& host, const std::string& port, int connectTimeoutMs,
                                      ConnectError& error);

}  // namespace mardiko
