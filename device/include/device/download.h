#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mardiko {

struct FirmwareImage;
class DevicePort;
class LoadedFirmware;
class IMessageBox;
class SerialPort;
struct ReadResult;
enum class WriteStatus;

// Phase routines over an open port: 1 for success, 0 for failure. They show
// nothing, close nothing and retry nothing.
int SendSelfStart(SerialPort& port);

enum class DownloadPhase { SelfStart, SelfProgram, ImageData };

// How one press of "Start" ended. The window re-enables its buttons only for
// LoadFailed and OpenFailed; the CLI maps it to its exit code. Interrupted: the
// caller's cancel flag stopped a transfer before its last piece was answered.
enum class DownloadOutcome {
  LoadFailed,
  OpenFailed,
  SelfStartFailed,
  SelfProgramFailed,
  ImageDataFailed,
  Success,
  Interrupted,
};

// The phase whose failure an outcome is; none for every other outcome.
std::optional<DownloadPhase> FailedPhase(DownloadOutcome outcome);

inline constexpr std::size_t kDownloadTotalBytes = 17284;  // 4 + 896 + 0x4000 bytes out

struct DownloadProgress {
  std::size_t bytesSent;  // of kDownloadTotalBytes
  DownloadPhase phase;
};

// Why the exchange that failed a phase failed. The phase's message stays the
// same for all of them; this tells a silent adapter from one that said no.
enum class ExchangeFailure {
  None,         // no exchange failed
  TimedOut,     // no answer came, or the piece could not go out, within the time-out
  Refused,      // the answer was another byte than the acknowledge
  HungUp,       // the adapter went away (unplugged, or its line closed)
  WriteFailed,  // the piece could not be sent: the system failed the write, or the adapter went away
  ReadFailed,   // the system failed the read
};

struct FailureCause {
  ExchangeFailure kind = ExchangeFailure::None;
  std::uint8_t byte = 0;  // Refused: the byte that came instead
};

// "timeout", "refused", "hang_up", "write_failed", "read_failed"; nullptr for
// None.
const char* ExchangeFailureName(ExchangeFailure kind);

// The cause of a write that did not go out whole: a stalled one is TimedOut
// (the adapter stopped taking bytes, as a silent one stops answering), any
// other WriteFailed.
FailureCause WriteFailureCause(WriteStatus write);
// The cause of a read that did not complete.
FailureCause ReadFailureCause(const ReadResult& read);

struct DownloadOptions {
  // Opens this path instead of discovering the adapter.
  std::optional<std::string> portPath;
  // Called after every acknowledged piece; empty costs nothing.
  std::function<void(const DownloadProgress&)> progress;
  // As TransferOptions::cancel: looked at before every piece is sent.
  const std::atomic<bool>* cancel = nullptr;
  // Filled in with the cause when a phase fails; left alone otherwise.
  FailureCause* cause = nullptr;
};

struct TransferOptions {
  // Called after every acknowledged piece, on the caller's thread; empty costs nothing.
  std::function<void(const DownloadProgress&)> progress;
  // Looked at before every piece is sent; once true, nothing more is sent and the
  // transfer ends as Interrupted. A piece already sent is answered first, so a
  // stop takes at most one read time-out.
  const std::atomic<bool>* cancel = nullptr;
  // Filled in with the cause when a phase fails; left alone otherwise.
  FailureCause* cause = nullptr;
};

// The transfer over a port that is already open and configured: the self start
// command, SelfProgram and the first 16 KB of image, with exactly one message
// through box (the failed phase, "interrupted" or the success text). image is
// only read, so workers may share one. Closes nothing.
DownloadOutcome TransferImage(SerialPort& port, const FirmwareImage& image, IMessageBox& box,
                              const TransferOptions& options = {});

// The message TransferImage shows for an outcome of the transfer; empty for
// LoadFailed and OpenFailed, whose messages come from the loader and the open.
std::string_view TransferMessage(DownloadOutcome outcome);

// The whole "Start" job: the file read once (LoadedFirmware), open, the three phases,
// the image buffer released on every path, exactly one message through box. The
// port stays open once the transfer has begun.
DownloadOutcome RunFirmwareDownload(const std::string& hexPath, DevicePort& port, IMessageBox& box,
                                    const DownloadOptions& options = {});

// The same for a firmware already read (LoadFailed, with nothing shown, unless it
// was loaded); its image is released before the success message.
DownloadOutcome RunFirmwareDownload(LoadedFirmware& firmware, DevicePort& port, IMessageBox& box,
                                    const DownloadOptions& options = {});

}  // namespace mardiko
