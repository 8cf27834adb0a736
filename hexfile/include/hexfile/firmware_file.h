#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "hexfile/firmware_image.h"

namespace mardiko {

class IMessageBox;

// Where the loader takes a firmware file's bytes from: the file opened once, or
// a reader in front of it that sees every byte as it goes by.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to size bytes into buffer; fewer only at the end of the bytes or after an error.
  virtual std::size_t Read(void* buffer, std::size_t size) = 0;
  // A read has failed: what was handed out is not the whole file.
  virtual bool Failed() const = 0;
};

// A firmware file, opened once: everything that reads it afterwards reads this
// open file, never the path again.
class FirmwareFile : public ByteSource {
 public:
  FirmwareFile();
  ~FirmwareFile() override;
  FirmwareFile(const FirmwareFile&) = delete;
  FirmwareFile& operator=(const FirmwareFile&) = delete;

  // Opens path and takes its length, with the loader's messages: NoPath, CannotOpen
  // or NoLength (shown through box), or None.
  LoadError Open(const std::string& path, IMessageBox& box);
  // The byte length taken at the open; the file is read up to it and no further.
  std::uint64_t Length() const { return length_; }

  std::size_t Read(void* buffer, std::size_t size) override;
  bool Failed() const override { return failed_; }

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
  std::uint64_t length_ = 0;
  bool failed_ = false;
};

}  // namespace mardiko
