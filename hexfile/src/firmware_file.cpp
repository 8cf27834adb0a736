/*
 * Opens a firmware file once and reads its bytes through that one handle, turning a failure to
 * open or measure it into a shown message and a matching LoadError.
 */
#include "hexfile/firmware_file.h"

#include "firmware_file.h"
#include "hexfile/messages.h"
#include "platform/message_box.h"

namespace mardiko {

FirmwareFile::FirmwareFile() = default;
FirmwareFile::~FirmwareFile() = default;

LoadError FirmwareFile::Open(const std::string& path, IMessageBox& box) {
  if (path.empty()) {
    box.Show(kMsgSelectHexFile);
    return LoadError::NoPath;
  }
  file_.reset(OpenFirmwareFile(path));
  if (!file_) {
    box.Show(kMsgFileOpenError);
    return LoadError::CannotOpen;
  }
  const std::int64_t length = FirmwareFileLength(file_.get());
  if (length < 0) {
    file_.reset();
    box.Show(kMsgFileLengthError);
    return LoadError::NoLength;
  }
  length_ = static_cast<std::uint64_t>(length);
  return LoadError::None;
}

std::size_t FirmwareFile::Read(void* buffer, std::size_t size) {
  if (!file_ || failed_) return 0;
  const std::size_t got = std::fread(buffer, 1, size, file_.get());
  // A short count alone may just mean the end of the file; ferror tells a real failure, after
  // which Read returns 0.
  if (got < size && std::ferror(file_.get()) != 0) failed_ = true;
  return got;
}

}  // namespace mardiko
