// The remote port's client: the Telnet options it asks for and answers, the
// line rate as a COM-PORT-OPTION sub-negotiation, and reads under the same
// time-out rule as a local port.
#include "remote_port.h"

#include "port_timing.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/printable_text.h"
#include "tcp_socket.h"
#include "telnet_codec.h"
#include "telnet_options.h"

namespace mardiko {

namespace {

constexpr std::string_view kScheme = "rfc2217://";

// A host that doesn't take the connection within the first is unreachable, and
// a server that doesn't take the option within the second no port server: long
// enough for a slow network, short enough that a fleet run does not stall on
// one dead host.
constexpr int kConnectTimeoutMs = 5000;
constexpr int kNegotiationTimeoutMs = 3000;

constexpr std::uint8_t kSetBaudrate = 1;  // COM-PORT-OPTION's command; the server answers with 101

// What a server sends before it takes the COM-PORT-OPTION is kept up to this
// many bytes, to be quoted when it turns out to be no port server; the quote
// is the first line of it that shows something, cut at kQuotedBytes.
constexpr std::size_t kKeptGreeting = 1024;
constexpr std::size_t kQuotedBytes = 80;

// The options we take on either side; every other one is refused (above all
// the server's echo, which would send our own bytes back as answers).
bool Accepted(std::uint8_t option, telnet::Side side) {
  using namespace telnet;
  return option == kBinary || option == kSuppressGoAhead || (side == Side::Ours && option == kComPortOption);
}

// The first line of text that holds a visible character, escaped as device
// texts are, in quotes; empty when there is none.
std::string QuotedFirstLine(const std::vector<std::uint8_t>& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    bool visible = false;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') {
      visible = visible || (text[end] > ' ' && text[end] < 0x7F);
      ++end;
    }
    if (visible) {
      while (text[start] == ' ' || text[start] == '\t') ++start;
      while (text[end - 1] == ' ' || text[end - 1] == '\t') --end;
      const std::size_t length = std::min(end - start, kQuotedBytes);
      const std::string line(reinterpret_cast<const char*>(text.data() + start), length);
      return "\"" + PrintableText(line) + (length < end - start ? "...\"" : "\"");
    }
    start = end + 1;
  }
  return {};
}

class RemotePort final : public SerialPortBackend {
 public:
  explicit RemotePort(std::unique_ptr<TcpSocket> socket) : socket_(std::move(socket)) {}

  enum class Negotiation {
    Ready,         // the server took the COM-PORT-OPTION
    Closed,        // a Telnet server that hung up (ser2net does, on a second client)
    NoPortServer,  // no answer to the option within the wait, a refusal, or no Telnet at all
  };

  // Offers our options and waits, within kNegotiationTimeoutMs, for the server's
  // word on the COM-PORT-OPTION and its answer to DO TIMING-MARK. A Telnet
  // server gives that answer once it has read our offer (RFC 860): it tells a
  // server that serves us from one that sends its options to every client and
  // then turns it away (ser2net, to a second client). A server that never
  // gives it costs the whole wait, and serves us all the same.
  Negotiation Negotiate() {
    using namespace telnet;
    std::vector<std::uint8_t> offer;
    for (const std::uint8_t option : {kBinary, kSuppressGoAhead}) {
      options_.Ask(Side::Ours, option, offer);
      options_.Ask(Side::Theirs, option, offer);
    }
    options_.Ask(Side::Ours, kComPortOption, offer);
    options_.Ask(Side::Theirs, kTimingMark, offer);
    if (SendAll(offer, kNegotiationTimeoutMs) != WriteStatus::Complete) return Negotiation::Closed;
    const auto deadline = PortClock::now() + std::chrono::milliseconds(kNegotiationTimeoutMs);
    while ((options_.Awaited(Side::Ours, kComPortOption) || options_.Awaited(Side::Theirs, kTimingMark)) && !closed_) {
      const int left = MillisecondsUntil(deadline);
      if (left == 0) break;
      Receive(left);
    }
    negotiating_ = false;
    greeting_ = QuotedFirstLine(data_);
    // Nothing the server sent before the port was ours is the adapter's answer to anything.
    data_.clear();
    taken_ = 0;
    if (closed_) {
      return options_.PeerNegotiated() || greeting_.empty() ? Negotiation::Closed : Negotiation::NoPortServer;
    }
    return options_.Enabled(Side::Ours, kComPortOption) ? Negotiation::Ready : Negotiation::NoPortServer;
  }

  // The server's first line of text before the port was ours, quoted; empty when it sent none.
  const std::string& Greeting() const { return greeting_; }

  bool SetTimeouts(const PortTimeouts& timeouts) override {
    timeouts_ = timeouts;
    timeoutsSet_ = true;
    return true;
  }

  // The server keeps the line's settings; all we need is its consent to change the rate.
  bool ReadLineSettings() override { return options_.Enabled(telnet::Side::Ours, telnet::kComPortOption); }

  // The answer is not awaited: the server applies the rate before the data sent
  // after it, and some servers answer late or not at all.
  bool SetLineRate(std::uint32_t bitsPerSecond) override {
    if (!options_.Enabled(telnet::Side::Ours, telnet::kComPortOption) || closed_) return false;
    const std::vector<std::uint8_t> request = telnet::Subnegotiation(
        telnet::kComPortOption,
        {kSetBaudrate, static_cast<std::uint8_t>(bitsPerSecond >> 24), static_cast<std::uint8_t>(bitsPerSecond >> 16),
         static_cast<std::uint8_t>(bitsPerSecond >> 8), static_cast<std::uint8_t>(bitsPerSecond)});
    return SendAll(request, kNegotiationTimeoutMs) == WriteStatus::Complete;
  }

  WriteStatus Write(const std::uint8_t* bytes, std::size_t count) override {
    const std::uint64_t timeout = WriteTimeoutMs(timeouts_, timeoutsSet_, count);
    std::vector<std::uint8_t> escaped;
    escaped.reserve(count + count / 8);
    telnet::AppendEscaped(escaped, bytes, count);
    return SendAll(escaped, timeout > INT_MAX ? INT_MAX : static_cast<int>(timeout));
  }

  ReadResult Read(std::uint8_t* buffer, std::size_t count) override {
    ReadDeadline deadline(timeouts_, count);
    ReadResult result{0, ReadStatus::Complete};
    while (result.count < count) {
      if (Take(buffer, count, result.count)) {
        deadline.ByteArrived();
        continue;
      }
      if (closed_) {
        result.status = failed_ ? ReadStatus::Failed : ReadStatus::HungUp;
        break;
      }
      if (deadline.Expired()) {
        result.status = ReadStatus::TimedOut;
        break;
      }
      Receive(deadline.WaitMs());
    }
    return result;
  }

 private:
  // Moves decoded data into buffer up to count; false when there was none.
  bool Take(std::uint8_t* buffer, std::size_t count, std::size_t& filled) {
    const std::size_t n = std::min(count - filled, data_.size() - taken_);
    if (n == 0) return false;
    std::memcpy(buffer + filled, data_.data() + taken_, n);
    filled += n;
    taken_ += n;
    if (taken_ == data_.size()) {
      data_.clear();
      taken_ = 0;
    }
    return true;
  }

  // One wait for bytes from the server: data is kept for Read, commands answered.
  void Receive(int timeoutMs) {
    std::array<std::uint8_t, 4096> raw{};
    std::size_t count = 0;
    switch (socket_->Receive(raw.data(), raw.size(), timeoutMs, count)) {
      case ReceiveStatus::Data:
        break;
      case ReceiveStatus::TimedOut:
        return;
      case ReceiveStatus::Closed:
        closed_ = true;
        return;
      case ReceiveStatus::Failed:
        closed_ = failed_ = true;
        return;
    }
    std::vector<telnet::Command> commands;
    decoder_.Feed(raw.data(), count, data_, commands);
    if (negotiating_ && data_.size() > kKeptGreeting) data_.resize(kKeptGreeting);
    std::vector<std::uint8_t> replies;
    options_.Answer(commands, replies);
    if (!replies.empty()) SendAll(replies, kNegotiationTimeoutMs);
  }

  WriteStatus SendAll(const std::vector<std::uint8_t>& bytes, int timeoutMs) {
    if (closed_) return failed_ ? WriteStatus::Failed : WriteStatus::HungUp;
    const SendStatus sent = socket_->Send(bytes.data(), bytes.size(), timeoutMs);
    if (sent == SendStatus::Sent) return WriteStatus::Complete;
    closed_ = true;  // an unfinished send leaves the stream cut at an unknown byte
    switch (sent) {
      case SendStatus::TimedOut:
        return WriteStatus::TimedOut;
      case SendStatus::Closed:
        return WriteStatus::HungUp;
      default:
        return WriteStatus::Failed;
    }
  }

  std::unique_ptr<TcpSocket> socket_;
  telnet::Decoder decoder_;
  std::vector<std::uint8_t> data_;  // received, not yet read
  std::size_t taken_ = 0;           // of data_
  telnet::Options options_{Accepted};
  bool negotiating_ = true;  // data_ keeps only the server's greeting meanwhile
  std::string greeting_;
  PortTimeouts timeouts_{};
  bool timeoutsSet_ = false;
  bool closed_ = false;
  bool failed_ = false;
};

PortOpening Unopened(OpenError error, std::string reason) {
  return PortOpening{SerialPort(), error, std::move(reason)};
}

}  // namespace

bool IsRemotePortName(const std::string& path) {
  if (path.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    char c = path[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  return true;
}

PortOpening OpenRemotePort(const std::string& name) {
  // HOST:PORT, or [IPv6]:PORT.
  std::string host = name.substr(kScheme.size());
  const std::size_t colon = host.rfind(':');
  std::string port = colon == std::string::npos ? std::string() : host.substr(colon + 1);
  host.resize(colon == std::string::npos ? host.size() : colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const bool portValid = !port.empty() && port.size() <= 5 &&
                         port.find_first_not_of("0123456789") == std::string::npos && std::stoul(port) >= 1 &&
                         std::stoul(port) <= 65535;
  if (host.empty() || !portValid) return Unopened(OpenError::Gone, "not HOST:PORT");

  ConnectError error = ConnectError::None;
  std::unique_ptr<TcpSocket> socket = ConnectTcp(host, port, kConnectTimeoutMs, error);
  switch (error) {
    case ConnectError::None:
      break;
    case ConnectError::HostNotFound:
      return Unopened(OpenError::Unreachable, "host not found");
    case ConnectError::Refused:
      return Unopened(OpenError::Unreachable, "connection refused");
    case ConnectError::NoAnswer:
      return Unopened(OpenError::Unreachable, "no answer");
    case ConnectError::Failed:
      return Unopened(OpenError::Unreachable, "can't connect");
  }
  auto remote = std::make_unique<RemotePort>(std::move(socket));
  const RemotePort::Negotiation negotiation = remote->Negotiate();
  const std::string quote = remote->Greeting().empty() ? std::string() : ": " + remote->Greeting();
  switch (negotiation) {
    case RemotePort::Negotiation::Ready:
      break;
    case RemotePort::Negotiation::Closed:
      return Unopened(OpenError::Unreachable, "connection closed" + quote);
    case RemotePort::Negotiation::NoPortServer:
      return Unopened(OpenError::Unreachable, "not an RFC 2217 port server" + quote);
  }
  return PortOpening{SerialPort(std::move(remote)), OpenError::None};
}

}  // namespace mardiko
