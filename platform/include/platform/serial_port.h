#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace mardiko {

// Why a port could not be had (or, for the last two, configured).
enum class OpenError {
  None,
  SetupUnavailable,    // the system's discovery services are missing
  NotFound,            // discovery found no adapter whose port opens
  Busy,                // another program (or another worker) holds the port
  Gone,                // no such port: unplugged, or a wrong path
  AccessDenied,        // no permission to open the port
  CannotOpen,          // the open failed for another reason
  Unreachable,         // a remote port: its host can't be found, or refuses or drops the connection
  GetCommStateFailed,  // the port's line settings can't be read: not a serial port
  SetCommStateFailed,  // the port refused the line rate
};

// Exclusive: the port is ours alone until closed. Shared: a trial open, which
// other trial opens may share but never an exclusive holder.
enum class ShareMode { Exclusive, Shared };

// Milliseconds. A read of n bytes ends when n bytes are in, at
// readMultiplier * n + readConstant after it began, or readInterval after the
// last byte received (not armed before the first). A write of n bytes either
// goes out whole within writeMultiplier * n + writeConstant or ends unfinished.
struct PortTimeouts {
  std::uint32_t readInterval = 0;
  std::uint32_t readMultiplier = 0;
  std::uint32_t readConstant = 0;
  std::uint32_t writeMultiplier = 0;
  std::uint32_t writeConstant = 0;
};

enum class ReadStatus {
  Complete,  // every byte asked for arrived
  TimedOut,  // a time-out ended the read; count tells what arrived
  HungUp,    // the other side went away (an unplugged adapter)
  Failed,    // the system reported an error
};

struct ReadResult {
  std::size_t count = 0;
  ReadStatus status = ReadStatus::Failed;
};

// How a write ended; anything but Complete leaves an unknown part of it sent.
enum class WriteStatus {
  Complete,  // every byte went out
  TimedOut,  // the write time-out ran out first: the far end stopped taking bytes
  HungUp,    // the other side went away (an unplugged adapter, a closed connection)
  Failed,    // the system reported an error, or the port is closed
};

// One kind of serial port: the system's local ports, or a remote one over the
// network. SerialPort forwards to it; see there for what each call means.
class SerialPortBackend {
 public:
  virtual ~SerialPortBackend() = default;
  virtual bool SetTimeouts(const PortTimeouts& timeouts) = 0;
  virtual bool ReadLineSettings() = 0;
  virtual bool SetLineRate(std::uint32_t bitsPerSecond) = 0;
  virtual WriteStatus Write(const std::uint8_t* bytes, std::size_t count) = 0;
  virtual ReadResult Read(std::uint8_t* buffer, std::size_t count) = 0;
};

// An open serial port, closed when destroyed. Move-only.
class SerialPort {
 public:
  SerialPort() = default;  // closed
  explicit SerialPort(std::unique_ptr<SerialPortBackend> backend) : backend_(std::move(backend)) {}

  bool IsOpen() const { return backend_ != nullptr; }
  // False when the system refused them; the port then keeps its former ones.
  bool SetTimeouts(const PortTimeouts& timeouts) { return backend_ && backend_->SetTimeouts(timeouts); }
  // Reads the driver's present line settings; false when the port has none.
  bool ReadLineSettings() { return backend_ && backend_->ReadLineSettings(); }
  // Sets the line rate (any value, standard or not), every other setting as
  // ReadLineSettings found it. False when the driver refuses it.
  bool SetLineRate(std::uint32_t bitsPerSecond) { return backend_ && backend_->SetLineRate(bitsPerSecond); }
  // All count bytes under the write time-outs.
  WriteStatus Write(const std::uint8_t* bytes, std::size_t count) {
    if (!backend_ || (bytes == nullptr && count != 0)) return WriteStatus::Failed;
    return backend_->Write(bytes, count);
  }
  // Up to count bytes under the read time-outs.
  ReadResult Read(std::uint8_t* buffer, std::size_t count) {
    if (!backend_ || (buffer == nullptr && count != 0)) return {};
    return backend_->Read(buffer, count);
  }
  void Close() { backend_.reset(); }

 private:
  std::unique_ptr<SerialPortBackend> backend_;
};

struct PortOpening {
  PortOpening() = default;
  PortOpening(SerialPort opened, OpenError why, std::string words = {})
      : port(std::move(opened)), error(why), reason(std::move(words)) {}

  SerialPort port;  // open when error is None
  OpenError error = OpenError::None;
  std::string reason;  // a remote port's failure in words ("connection refused"); empty for local ports
};

// Opens the serial port at path for reading and writing. An exclusive open is
// refused (Busy) while another program has the port open or names it in a lock
// file; a shared one while such a holder or an exclusive open has it.
// "rfc2217://HOST:PORT" is a remote port: a Telnet connection to a port server
// (such as ser2net), which alone decides who may share it.
PortOpening OpenSerialPort(const std::string& path, ShareMode mode);

// The one name of the serial port a user names, as discovery, `ports`, the
// results and the log give it and OpenSerialPort takes it: on Windows "com12" and
// "\\.\COM12" are "COM12" (OpenSerialPort adds the "\\.\" that opens it, the only
// form above COM9); every other name, and every name on Linux, stays as it is.
std::string SerialPortPath(const std::string& name);

// Whether the local port of that name is there now (plugged in), without opening
// it; false for a remote port.
bool SerialPortPresent(const std::string& name);

}  // namespace mardiko
