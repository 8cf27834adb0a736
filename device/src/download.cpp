#include "device/download.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "device/device_port.h"
#include "device/firmware.h"
#include "device/messages.h"
#include "hexfile/firmware_image.h"
#include "platform/message_box.h"
#include "platform/serial_port.h"

extern const std::array<std::uint8_t, 896> kSelfProgram;

namespace mardiko {
namespace {

// The self start code at offsets 2 and 3 of the self start command. The value is
// this program's own choice; every download sends it unchanged.
constexpr std::array<std::uint8_t, 2> kSelfStartCode = {0x5A, 0xC3};
constexpr std::array<std::uint8_t, 4> kSelfStartCommand = {0x00, 0xBB, kSelfStartCode[0], kSelfStartCode[1]};

constexpr std::size_t kChunkSize = 64;
constexpr std::size_t kImageBytes = kDownloadRegionSize;
constexpr std::size_t kSelfStartEnd = kSelfStartCommand.size();
constexpr std::size_t kSelfProgramBytes = std::tuple_size_v<std::remove_cvref_t<decltype(kSelfProgram)>>;
constexpr std::size_t kSelfProgramEnd = kSelfStartEnd + kSelfProgramBytes;
static_assert(kSelfProgramEnd + kImageBytes == kDownloadTotalBytes);
static_assert(kSelfProgramBytes % kChunkSize == 0 && kImageBytes % kChunkSize == 0);

// Why a phase stopped: the device failed it, or the caller asked to stop.
enum class Stop { None, Failed, Cancelled };

bool Cancelled(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// One read of one byte; true when the read itself succeeded, whatever it delivered:
// an answer that did not come is no failure of the read, a hang-up is.
bool ReadOneByte(SerialPort& port, std::uint8_t& byte, std::size_t& got, FailureCause& cause) {
  const ReadResult read = port.Read(&byte, 1);
  got = read.count;
  cause = ReadFailureCause(read);
  return read.status == ReadStatus::Complete || read.status == ReadStatus::TimedOut;
}

// The acknowledge rule: exactly one byte, and that byte is 0.
bool Acknowledged(SerialPort& port, FailureCause& cause) {
  std::uint8_t ack = 0xFF;
  std::size_t got = 0;
  if (!ReadOneByte(port, ack, got, cause) || got != 1) return false;
  if (ack != 0x00) {
    cause = {ExchangeFailure::Refused, ack};
    return false;
  }
  return true;
}

// The acknowledge rule after a write that went out whole.
bool Exchange(SerialPort& port, const std::uint8_t* bytes, std::size_t count, FailureCause& cause) {
  if (const WriteStatus write = port.Write(bytes, count); write != WriteStatus::Complete) {
    cause = WriteFailureCause(write);
    return false;
  }
  return Acknowledged(port, cause);
}

// Acknowledged 64-byte chunks; onChunk(bytesDoneInThisPhase) after each good one.
template <typename OnChunk>
Stop SendChunks(SerialPort& port, const std::uint8_t* data, std::size_t size, const std::atomic<bool>* cancel,
                FailureCause& cause, OnChunk&& onChunk) {
  for (std::size_t offset = 0; offset < size; offset += kChunkSize) {
    if (Cancelled(cancel)) return Stop::Cancelled;
    if (!Exchange(port, data + offset, kChunkSize, cause)) return Stop::Failed;
    onChunk(offset + kChunkSize);
  }
  return Stop::None;
}

template <typename OnChunk>
Stop SelfProgramPhase(SerialPort& port, const std::atomic<bool>* cancel, FailureCause& cause, OnChunk&& onChunk) {
  if (const Stop stop = SendChunks(port, kSelfProgram.data(), kSelfProgramBytes, cancel, cause, onChunk);
      stop != Stop::None) {
    return stop;
  }
  // The device may or may not send a byte here; only the read has to complete.
  std::uint8_t closing = 0;
  std::size_t got = 0;
  return ReadOneByte(port, closing, got, cause) ? Stop::None : Stop::Failed;
}

template <typename OnChunk>
Stop ImageDataPhase(SerialPort& port, const std::uint8_t* image, const std::atomic<bool>* cancel, FailureCause& cause,
                    OnChunk&& onChunk) {
  if (const Stop stop = SendChunks(port, image, kImageBytes, cancel, cause, onChunk); stop != Stop::None) return stop;
  return Acknowledged(port, cause) ? Stop::None : Stop::Failed;
}

// The three phases; returns the outcome without showing anything. cause is
// meaningful only for a failed phase.
template <typename Report>
DownloadOutcome Transfer(SerialPort& port, const std::uint8_t* image, const std::atomic<bool>* cancel,
                         FailureCause& cause, Report&& report) {
  if (Cancelled(cancel)) return DownloadOutcome::Interrupted;
  if (!Exchange(port, kSelfStartCommand.data(), kSelfStartCommand.size(), cause)) {
    return DownloadOutcome::SelfStartFailed;
  }
  report(kSelfStartEnd, DownloadPhase::SelfStart);
  Stop stop = SelfProgramPhase(port, cancel, cause,
                               [&](std::size_t done) { report(kSelfStartEnd + done, DownloadPhase::SelfProgram); });
  if (stop != Stop::None)
    return stop == Stop::Cancelled ? DownloadOutcome::Interrupted : DownloadOutcome::SelfProgramFailed;
  stop = ImageDataPhase(port, image, cancel, cause,
                        [&](std::size_t done) { report(kSelfProgramEnd + done, DownloadPhase::ImageData); });
  if (stop != Stop::None)
    return stop == Stop::Cancelled ? DownloadOutcome::Interrupted : DownloadOutcome::ImageDataFailed;
  return DownloadOutcome::Success;
}

template <typename Progress>
DownloadOutcome TransferWithProgress(SerialPort& port, const std::uint8_t* image, const std::atomic<bool>* cancel,
                                     FailureCause* cause, const Progress& progress) {
  FailureCause seen;
  DownloadOutcome outcome = DownloadOutcome::Success;
  if (progress) {
    outcome = Transfer(port, image, cancel, seen, [&progress](std::size_t sent, DownloadPhase phase) {
      progress(DownloadProgress{sent, phase});
    });
  } else {
    outcome = Transfer(port, image, cancel, seen, [](std::size_t, DownloadPhase) {});
  }
  if (FailedPhase(outcome) && cause != nullptr) *cause = seen;
  return outcome;
}

std::string_view FailureMessage(DownloadOutcome outcome) {
  switch (outcome) {
    case DownloadOutcome::SelfStartFailed:
      return kMsgSelfStartError;
    case DownloadOutcome::SelfProgramFailed:
      return kMsgSelfProgramError;
    case DownloadOutcome::ImageDataFailed:
      return kMsgImageDataError;
    case DownloadOutcome::Interrupted:
      return kMsgInterrupted;
    default:
      return {};
  }
}

}  // namespace

std::optional<DownloadPhase> FailedPhase(DownloadOutcome outcome) {
  switch (outcome) {
    case DownloadOutcome::SelfStartFailed:
      return DownloadPhase::SelfStart;
    case DownloadOutcome::SelfProgramFailed:
      return DownloadPhase::SelfProgram;
    case DownloadOutcome::ImageDataFailed:
      return DownloadPhase::ImageData;
    default:
      return std::nullopt;
  }
}

FailureCause WriteFailureCause(WriteStatus write) {
  // A hang-up found by a write stays a failed write, as it always was.
  return {write == WriteStatus::TimedOut ? ExchangeFailure::TimedOut : ExchangeFailure::WriteFailed, 0};
}

FailureCause ReadFailureCause(const ReadResult& read) {
  switch (read.status) {
    case ReadStatus::HungUp:
      return {ExchangeFailure::HungUp, 0};
    case ReadStatus::Failed:
      return {ExchangeFailure::ReadFailed, 0};
    default:
      return {ExchangeFailure::TimedOut, 0};
  }
}

const char* ExchangeFailureName(ExchangeFailure kind) {
  switch (kind) {
    case ExchangeFailure::None:
      return nullptr;
    case ExchangeFailure::TimedOut:
      return "timeout";
    case ExchangeFailure::Refused:
      return "refused";
    case ExchangeFailure::HungUp:
      return "hang_up";
    case ExchangeFailure::WriteFailed:
      return "write_failed";
    case ExchangeFailure::ReadFailed:
      return "read_failed";
  }
  return nullptr;
}

std::string_view TransferMessage(DownloadOutcome outcome) {
  if (outcome == DownloadOutcome::Success) return kMsgDownloadSuccess;
  return FailureMessage(outcome);
}

DownloadOutcome TransferImage(SerialPort& port, const FirmwareImage& image, IMessageBox& box,
                              const TransferOptions& options) {
  const DownloadOutcome outcome =
      TransferWithProgress(port, image.buffer, options.cancel, options.cause, options.progress);
  box.Show(TransferMessage(outcome));
  return outcome;
}

int SendSelfStart(SerialPort& port) {
  FailureCause cause;
  return Exchange(port, kSelfStartCommand.data(), kSelfStartCommand.size(), cause) ? 1 : 0;
}

DownloadOutcome RunFirmwareDownload(LoadedFirmware& firmware, DevicePort& port, IMessageBox& box,
                                    const DownloadOptions& options) {
  if (!firmware.Loaded()) return DownloadOutcome::LoadFailed;  // its message has been shown
  const bool opened =
      options.portPath ? port.OpenPortPath(*options.portPath) == OpenError::None : port.OpenDevicePort() != 0;
  if (!opened) {
    firmware.Release();
    return DownloadOutcome::OpenFailed;
  }

  // From here on the port stays open, whatever the outcome.
  const DownloadOutcome outcome =
      TransferWithProgress(port.Port(), firmware.Image().buffer, options.cancel, options.cause, options.progress);

  if (const std::string_view failure = FailureMessage(outcome); !failure.empty()) {
    box.Show(failure);  // shown while the image is still held, as on every failure
    firmware.Release();
    return outcome;
  }
  firmware.Release();
  box.Show(kMsgDownloadSuccess);
  return outcome;
}

DownloadOutcome RunFirmwareDownload(const std::string& hexPath, DevicePort& port, IMessageBox& box,
                                    const DownloadOptions& options) {
  LoadedFirmware firmware;
  firmware.Read(hexPath, {}, box);
  return RunFirmwareDownload(firmware, port, box, options);
}

}  // namespace mardiko
