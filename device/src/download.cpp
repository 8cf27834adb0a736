#include "device/download.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "device/device_port.h"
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
bool ReadOneByte(SerialPort& port, std::uint8_t& byte, std::size_t& got) {
  const ReadResult read = port.Read(&byte, 1);
  got = read.count;
  return read.status == ReadStatus::Complete || read.status == ReadStatus::TimedOut;
}

// The acknowledge rule: write ok, read ok, exactly one byte, and that byte is 0.
bool Exchange(SerialPort& port, const std::uint8_t* bytes, std::size_t count) {
  if (!port.Write(bytes, count)) return false;
  std::uint8_t ack = 0xFF;
  std::size_t got = 0;
  return ReadOneByte(port, ack, got) && got == 1 && ack == 0x00;
}

// Acknowledged 64-byte chunks; onChunk(bytesDoneInThisPhase) after each good one.
template <typename OnChunk>
Stop SendChunks(SerialPort& port, const std::uint8_t* data, std::size_t size, const std::atomic<bool>* cancel,
                OnChunk&& onChunk) {
  for (std::size_t offset = 0; offset < size; offset += kChunkSize) {
    if (Cancelled(cancel)) return Stop::Cancelled;
    if (!Exchange(port, data + offset, kChunkSize)) return Stop::Failed;
    onChunk(offset + kChunkSize);
  }
  return Stop::None;
}

template <typename OnChunk>
Stop SelfProgramPhase(SerialPort& port, const std::atomic<bool>* cancel, OnChunk&& onChunk) {
  if (const Stop stop = SendChunks(port, kSelfProgram.data(), kSelfProgramBytes, cancel, onChunk); stop != Stop::None) {
    return stop;
  }
  // The device may or may not send a byte here; only the read has to complete.
  std::uint8_t closing = 0;
  std::size_t got = 0;
  return ReadOneByte(port, closing, got) ? Stop::None : Stop::Failed;
}

template <typename OnChunk>
Stop ImageDataPhase(SerialPort& port, const std::uint8_t* image, const std::atomic<bool>* cancel, OnChunk&& onChunk) {
  if (const Stop stop = SendChunks(port, image, kImageBytes, cancel, onChunk); stop != Stop::None) return stop;
  std::uint8_t ack = 0xFF;
  std::size_t got = 0;
  return ReadOneByte(port, ack, got) && got == 1 && ack == 0x00 ? Stop::None : Stop::Failed;
}

// The three phases; returns the outcome without showing anything.
template <typename Report>
DownloadOutcome Transfer(SerialPort& port, const std::uint8_t* image, const std::atomic<bool>* cancel,
                         Report&& report) {
  if (Cancelled(cancel)) return DownloadOutcome::Interrupted;
  if (SendSelfStart(port) == 0) return DownloadOutcome::SelfStartFailed;
  report(kSelfStartEnd, DownloadPhase::SelfStart);
  Stop stop = SelfProgramPhase(port, cancel,
                               [&](std::size_t done) { report(kSelfStartEnd + done, DownloadPhase::SelfProgram); });
  if (stop != Stop::None)
    return stop == Stop::Cancelled ? DownloadOutcome::Interrupted : DownloadOutcome::SelfProgramFailed;
  stop = ImageDataPhase(port, image, cancel,
                        [&](std::size_t done) { report(kSelfProgramEnd + done, DownloadPhase::ImageData); });
  if (stop != Stop::None)
    return stop == Stop::Cancelled ? DownloadOutcome::Interrupted : DownloadOutcome::ImageDataFailed;
  return DownloadOutcome::Success;
}

template <typename Progress>
DownloadOutcome TransferWithProgress(SerialPort& port, const std::uint8_t* image, const std::atomic<bool>* cancel,
                                     const Progress& progress) {
  if (progress) {
    return Transfer(port, image, cancel, [&progress](std::size_t sent, DownloadPhase phase) {
      progress(DownloadProgress{sent, phase});
    });
  }
  return Transfer(port, image, cancel, [](std::size_t, DownloadPhase) {});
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

std::string_view TransferMessage(DownloadOutcome outcome) {
  if (outcome == DownloadOutcome::Success) return kMsgDownloadSuccess;
  return FailureMessage(outcome);
}

DownloadOutcome TransferImage(SerialPort& port, const FirmwareImage& image, IMessageBox& box,
                              const TransferOptions& options) {
  const DownloadOutcome outcome = TransferWithProgress(port, image.buffer, options.cancel, options.progress);
  box.Show(TransferMessage(outcome));
  return outcome;
}

int SendSelfStart(SerialPort& port) {
  return Exchange(port, kSelfStartCommand.data(), kSelfStartCommand.size()) ? 1 : 0;
}

DownloadOutcome RunFirmwareDownload(const std::string& hexPath, DevicePort& port, IMessageBox& box,
                                    const DownloadOptions& options) {
  FirmwareImage image{};
  ImageBufferGuard guard(image);  // covers every path; released explicitly where the order matters
  if (LoadHexImage(hexPath, image, box) != 0) return DownloadOutcome::LoadFailed;

  const bool opened =
      options.portPath ? port.OpenPortPath(*options.portPath) == OpenError::None : port.OpenDevicePort() != 0;
  if (!opened) return DownloadOutcome::OpenFailed;

  // From here on the port stays open, whatever the outcome.
  const DownloadOutcome outcome = TransferWithProgress(port.Port(), image.buffer, nullptr, options.progress);

  if (const std::string_view failure = FailureMessage(outcome); !failure.empty()) {
    box.Show(failure);  // shown while the image is still held, as on every failure
    ReleaseImageBuffer(image);
    return outcome;
  }
  ReleaseImageBuffer(image);
  box.Show(kMsgDownloadSuccess);
  return outcome;
}

}  // namespace mardiko
