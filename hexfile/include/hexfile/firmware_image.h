#pragma once

#include <cstdint>
#include <string>

namespace mardiko {

class IMessageBox;

// The adapter receives the first 16 KB of the image, so no image is smaller.
inline constexpr std::uint32_t kDownloadRegionSize = 0x4000;

// The memory image of a firmware file: byte i holds address i, 0xFF where the
// file gives nothing. lastAddress is at least 0x3FFF and ends in 0xF.
struct FirmwareImage {
  std::uint32_t startAddress = 0;
  std::uint32_t lastAddress = 0;
  std::uint8_t* buffer = nullptr;  // lastAddress + 1 bytes, released with ReleaseImageBuffer
};

// Why a load failed, one value per message the loader shows, so that callers
// need not read the reason back out of the message.
enum class LoadError {
  None,
  NoPath,        // "Please select hex file."
  CannotOpen,    // "file open error."
  NoLength,      // "_filelength error."
  OutOfMemory,   // "Memory allocation error." (also an image beyond 256 MiB)
  ReadFailed,    // "file read error."
  BadCharacter,  // the record faults, each naming its line
  TooShort,
  BadCount,
  BadChecksum,
};

class ByteSource;

// Loads the Intel HEX / S-record text of the first length bytes of source into
// image. Returns LoadError::None on success; on failure its one message has been
// shown through box and image is exactly as passed in. The caller owns
// image.buffer on success. The loader may stop reading before length (an end
// record, a bad record); whoever needs the rest reads it from source.
LoadError LoadFirmwareImage(ByteSource& source, std::uint64_t length, FirmwareImage& image, IMessageBox& box);

// The same for the file at path, opened once (FirmwareFile).
LoadError LoadFirmwareImage(const std::string& path, FirmwareImage& image, IMessageBox& box);

// The same load with the loader's plain status: 0 on success, -1 on failure.
int LoadHexImage(const std::string& path, FirmwareImage& image, IMessageBox& box);

// Releases the image buffer (the allocator's matching release) and nulls it.
void ReleaseImageBuffer(FirmwareImage& image);

// Releases the buffer of the image it watches when it goes out of scope.
class ImageBufferGuard {
 public:
  explicit ImageBufferGuard(FirmwareImage& image) : image_(image) {}
  ~ImageBufferGuard() { ReleaseImageBuffer(image_); }
  ImageBufferGuard(const ImageBufferGuard&) = delete;
  ImageBufferGuard& operator=(const ImageBufferGuard&) = delete;

 private:
  FirmwareImage& image_;
};

}  // namespace mardiko
