#include "device/download.h"

#include <array>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "device/device_port.h"
#include "hexfile/firmware_image.h"
#include "platform/message_box.h"

extern const std::array<std::uint8_t, 896> kSelfProgram;

namespace {

// The self start code at offsets 2 and 3 of the self start command. The value is
// this program's own choice; every download sends it unchanged.
constexpr std::array<std::uint8_t, 2> kSelfStartCode = {0x5A, 0xC3};
constexpr std::array<std::uint8_t, 4> kSelfStartCommand = {0x00, 0xBB, kSelfStartCode[0], kSelfStartCode[1]};

constexpr DWORD kChunkSize = 64;
constexpr DWORD kImageBytes = 0x4000;
constexpr std::size_t kSelfStartEnd = kSelfStartCommand.size();
constexpr DWORD kSelfProgramBytes = std::tuple_size_v<std::remove_cvref_t<decltype(kSelfProgram)>>;
constexpr std::size_t kSelfProgramEnd = kSelfStartEnd + kSelfProgramBytes;
static_assert(kSelfProgramEnd + kImageBytes == kDownloadTotalBytes);
static_assert(kSelfProgramBytes % kChunkSize == 0 && kImageBytes % kChunkSize == 0);

constexpr char kSelfStartError[] = "send self start cmd error.";
constexpr char kSelfProgramError[] = "download self program error.";
constexpr char kImageDataError[] = "download hex data error.";
constexpr char kSuccess[] = "success\nPlease exit this program and remove a USB cable.";

// One read of one byte; true when the read itself succeeded, whatever it delivered.
bool ReadOneByte(HANDLE port, std::uint8_t& byte, DWORD& got) {
  got = 0;
  return ReadFile(port, &byte, 1, &got, nullptr) != FALSE;
}

// The acknowledge rule: write ok, read ok, exactly one byte, and that byte is 0.
bool Exchange(HANDLE port, const std::uint8_t* bytes, DWORD count) {
  DWORD written = 0;
  if (WriteFile(port, bytes, count, &written, nullptr) == FALSE) return false;
  std::uint8_t ack = 0xFF;
  DWORD got = 0;
  return ReadOneByte(port, ack, got) && got == 1 && ack == 0x00;
}

// Acknowledged 64-byte chunks; onChunk(bytesDoneInThisPhase) after each good one.
template <typename OnChunk>
bool SendChunks(HANDLE port, const std::uint8_t* data, DWORD size, OnChunk&& onChunk) {
  for (DWORD offset = 0; offset < size; offset += kChunkSize) {
    if (!Exchange(port, data + offset, kChunkSize)) return false;
    onChunk(offset + kChunkSize);
  }
  return true;
}

struct NoProgress {
  void operator()(DWORD /*done*/) const {}
};

template <typename OnChunk>
int SelfProgramPhase(HANDLE port, OnChunk&& onChunk) {
  if (!SendChunks(port, kSelfProgram.data(), kSelfProgramBytes, onChunk)) return 0;
  // The device may or may not send a byte here; only the read has to complete.
  std::uint8_t closing = 0;
  DWORD got = 0;
  return ReadOneByte(port, closing, got) ? 1 : 0;
}

template <typename OnChunk>
int ImageDataPhase(HANDLE port, const std::uint8_t* image, OnChunk&& onChunk) {
  if (!SendChunks(port, image, kImageBytes, onChunk)) return 0;
  std::uint8_t ack = 0xFF;
  DWORD got = 0;
  return ReadOneByte(port, ack, got) && got == 1 && ack == 0x00 ? 1 : 0;
}

// The three phases; returns the outcome without showing anything.
template <typename Report>
DownloadOutcome Transfer(HANDLE port, const std::uint8_t* image, Report&& report) {
  if (SendSelfStart(port) == 0) return DownloadOutcome::SelfStartFailed;
  report(kSelfStartEnd, DownloadPhase::SelfStart);
  if (SelfProgramPhase(port, [&](DWORD done) { report(kSelfStartEnd + done, DownloadPhase::SelfProgram); }) == 0) {
    return DownloadOutcome::SelfProgramFailed;
  }
  if (ImageDataPhase(port, image, [&](DWORD done) { report(kSelfProgramEnd + done, DownloadPhase::ImageData); }) == 0) {
    return DownloadOutcome::ImageDataFailed;
  }
  return DownloadOutcome::Success;
}

const char* FailureMessage(DownloadOutcome outcome) {
  switch (outcome) {
    case DownloadOutcome::SelfStartFailed:
      return kSelfStartError;
    case DownloadOutcome::SelfProgramFailed:
      return kSelfProgramError;
    case DownloadOutcome::ImageDataFailed:
      return kImageDataError;
    default:
      return nullptr;
  }
}

}  // namespace

int SendSelfStart(HANDLE port) {
  return Exchange(port, kSelfStartCommand.data(), kSelfStartCommand.size()) ? 1 : 0;
}

int SendSelfProgram(HANDLE port) {
  return SelfProgramPhase(port, NoProgress{});
}

int SendImageData(HANDLE port, const std::uint8_t* image) {
  return ImageDataPhase(port, image, NoProgress{});
}

DownloadOutcome RunFirmwareDownload(const std::string& hexPath, DevicePort& port, IMessageBox& box,
                                    const DownloadOptions& options) {
  FirmwareImage image{};
  ImageBufferGuard guard(image);  // covers every path; released explicitly where the order matters
  if (LoadHexImage(hexPath, image, box) != 0) return DownloadOutcome::LoadFailed;

  const int opened = options.portPath ? port.OpenPortPath(*options.portPath) : port.OpenDevicePort();
  if (opened == 0) return DownloadOutcome::OpenFailed;

  // From here on the port stays open, whatever the outcome.
  DownloadOutcome outcome;
  if (options.progress) {
    outcome = Transfer(port.Port(), image.buffer, [&options](std::size_t sent, DownloadPhase phase) {
      options.progress(DownloadProgress{sent, phase});
    });
  } else {
    outcome = Transfer(port.Port(), image.buffer, [](std::size_t, DownloadPhase) {});
  }

  if (const char* failure = FailureMessage(outcome)) {
    box.Show(failure);  // shown while the image is still held, as on every failure
    ReleaseImageBuffer(image);
    return outcome;
  }
  ReleaseImageBuffer(image);
  box.Show(kSuccess);
  return outcome;
}
