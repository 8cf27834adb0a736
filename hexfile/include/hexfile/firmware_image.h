#pragma once

#include <cstdint>
#include <string>

class IMessageBox;

// The memory image of a firmware file: byte i holds address i, 0xFF where the
// file gives nothing. lastAddress is at least 0x3FFF and ends in 0xF.
struct FirmwareImage {
  std::uint32_t startAddress = 0;
  std::uint32_t lastAddress = 0;
  std::uint8_t* buffer = nullptr;  // lastAddress + 1 bytes, released with ReleaseImageBuffer
};

// Loads the Intel HEX / S-record file at path into image. Returns 0 on success
// and -1 on failure, after its one message has been shown through box; after a
// failure image is exactly as passed in. The caller owns image.buffer on success.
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
