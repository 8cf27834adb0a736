// A serial port on the system's file handles and communication services.
#include "platform/serial_port.h"

#include <utility>

#include "platform/windows_setup.h"

namespace mardiko {

struct SerialPort::Impl {
  explicit Impl(HANDLE h) : handle(h) {}
  ~Impl() { CloseHandle(handle); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  HANDLE handle;
  DCB lineSettings{};  // as ReadLineSettings found them
  bool lineSettingsRead = false;
};

SerialPort::SerialPort() = default;
SerialPort::SerialPort(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SerialPort::~SerialPort() = default;
SerialPort::SerialPort(SerialPort&& other) noexcept = default;
SerialPort& SerialPort::operator=(SerialPort&& other) noexcept = default;

void SerialPort::Close() {
  impl_.reset();
}

bool SerialPort::SetTimeouts(const PortTimeouts& timeouts) {
  if (!impl_) return false;
  COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = timeouts.readInterval;
  t.ReadTotalTimeoutMultiplier = timeouts.readMultiplier;
  t.ReadTotalTimeoutConstant = timeouts.readConstant;
  t.WriteTotalTimeoutMultiplier = timeouts.writeMultiplier;
  t.WriteTotalTimeoutConstant = timeouts.writeConstant;
  return SetCommTimeouts(impl_->handle, &t) != FALSE;
}

bool SerialPort::ReadLineSettings() {
  if (!impl_) return false;
  DCB dcb{};
  dcb.DCBlength = kDcbSize;
  if (!GetCommState(impl_->handle, &dcb)) return false;
  impl_->lineSettings = dcb;
  impl_->lineSettingsRead = true;
  return true;
}

bool SerialPort::SetLineRate(std::uint32_t bitsPerSecond) {
  if (!impl_ || (!impl_->lineSettingsRead && !ReadLineSettings())) return false;
  DCB dcb = impl_->lineSettings;
  dcb.BaudRate = bitsPerSecond;
  return SetCommState(impl_->handle, &dcb) != FALSE;
}

bool SerialPort::Write(const std::uint8_t* bytes, std::size_t count) {
  if (!impl_ || count > MAXDWORD) return false;
  DWORD written = 0;
  return WriteFile(impl_->handle, bytes, static_cast<DWORD>(count), &written, nullptr) && written == count;
}

ReadResult SerialPort::Read(std::uint8_t* buffer, std::size_t count) {
  if (!impl_) return {};
  // A longer read comes back short, as if a time-out had ended it.
  const DWORD asked = count > MAXDWORD ? MAXDWORD : static_cast<DWORD>(count);
  DWORD received = 0;
  if (!ReadFile(impl_->handle, buffer, asked, &received, nullptr)) return {received, ReadStatus::Failed};
  return {received, received == count ? ReadStatus::Complete : ReadStatus::TimedOut};
}

PortOpening OpenSerialPort(const std::string& path, ShareMode mode) {
  const DWORD share = mode == ShareMode::Exclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
  const HANDLE handle =
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
  PortOpening opening;
  if (handle != INVALID_HANDLE_VALUE) {
    opening.port = SerialPort(std::make_unique<SerialPort::Impl>(handle));
    return opening;
  }
  switch (GetLastError()) {
    case ERROR_SHARING_VIOLATION:
      opening.error = OpenError::Busy;
      break;
    case ERROR_FILE_NOT_FOUND:
      opening.error = OpenError::Gone;
      break;
    case ERROR_ACCESS_DENIED:
      opening.error = OpenError::AccessDenied;
      break;
    default:
      opening.error = OpenError::CannotOpen;
      break;
  }
  return opening;
}

std::string SerialPortPath(const std::string& name) {
  const bool com = name.size() > 3 && (name[0] == 'C' || name[0] == 'c') && (name[1] == 'O' || name[1] == 'o') &&
                   (name[2] == 'M' || name[2] == 'm') && name.find_first_not_of("0123456789", 3) == std::string::npos;
  return com ? "\\\\.\\" + name : name;
}

}  // namespace mardiko
