// A serial port on the system's file handles and communication services; a
// remote port's name goes to the remote client instead.
#include "platform/serial_port.h"

#include <utility>

#include "com_name.h"
#include "platform/windows_setup.h"
#include "remote_port.h"

namespace mardiko {

namespace {

class LocalPort final : public SerialPortBackend {
 public:
  // Takes over an open handle. OpenSerialPort has ruled out INVALID_HANDLE_VALUE by then, so the
  // destructor closes it untested; copying is deleted because two owners would close it twice.
  explicit LocalPort(HANDLE h) : handle_(h) {}
  ~LocalPort() override { CloseHandle(handle_); }
  LocalPort(const LocalPort&) = delete;
  LocalPort& operator=(const LocalPort&) = delete;

  // Times are in milliseconds. A read's total limit is the multiplier times the bytes asked for,
  // plus the constant: 2 and 50 give 70 for 10 bytes.
  bool SetTimeouts(const PortTimeouts& timeouts) override {
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = timeouts.readInterval;
    t.ReadTotalTimeoutMultiplier = timeouts.readMultiplier;
    t.ReadTotalTimeoutConstant = timeouts.readConstant;
    t.WriteTotalTimeoutMultiplier = timeouts.writeMultiplier;
    t.WriteTotalTimeoutConstant = timeouts.writeConstant;
    return SetCommTimeouts(handle_, &t) != FALSE;
  }

  bool ReadLineSettings() override {
    DCB dcb{};
    dcb.DCBlength = kDcbSize;
    if (!GetCommState(handle_, &dcb)) return false;
    lineSettings_ = dcb;
    lineSettingsRead_ = true;
    return true;
  }

  // Starts from the settings as found, so parity, stop bits and flow control stay as they were.
  // The stored copy keeps its old rate.
  bool SetLineRate(std::uint32_t bitsPerSecond) override {
    if (!lineSettingsRead_ && !ReadLineSettings()) return false;
    DCB dcb = lineSettings_;
    dcb.BaudRate = bitsPerSecond;
    return SetCommState(handle_, &dcb) != FALSE;
  }

  // The system keeps the write time-outs: a write they end comes back short but
  // successful (a few drivers fail it with a time-out error instead). Other
  // failures can't be told from an unplugged adapter, as for Read.
  WriteStatus Write(const std::uint8_t* bytes, std::size_t count) override {
    if (count > MAXDWORD) return WriteStatus::Failed;
    DWORD written = 0;
    if (!WriteFile(handle_, bytes, static_cast<DWORD>(count), &written, nullptr)) {
      const DWORD error = GetLastError();
      return error == ERROR_TIMEOUT || error == ERROR_SEM_TIMEOUT ? WriteStatus::TimedOut : WriteStatus::Failed;
    }
    return written == count ? WriteStatus::Complete : WriteStatus::TimedOut;
  }

  ReadResult Read(std::uint8_t* buffer, std::size_t count) override {
    // A longer read comes back short, as if a time-out had ended it.
    const DWORD asked = count > MAXDWORD ? MAXDWORD : static_cast<DWORD>(count);
    DWORD received = 0;
    // A time-out is no error to ReadFile: it succeeds with fewer bytes, so only the count tells. 4
    // bytes of 10 give TimedOut with 4 received.
    if (!ReadFile(handle_, buffer, asked, &received, nullptr)) return {received, ReadStatus::Failed};
    return {received, received == count ? ReadStatus::Complete : ReadStatus::TimedOut};
  }

 private:
  HANDLE handle_;
  DCB lineSettings_{};  // as ReadLineSettings found them
  bool lineSettingsRead_ = false;
};

}  // namespace

bool IsComName(const std::string& name) {
  return name.size() > 3 && (name[0] == 'C' || name[0] == 'c') && (name[1] == 'O' || name[1] == 'o') &&
         (name[2] == 'M' || name[2] == 'm') && name.find_first_not_of("0123456789", 3) == std::string::npos;
}

PortOpening OpenSerialPort(const std::string& path, ShareMode mode) {
  if (IsRemotePortName(path)) return OpenRemotePort(path);
  const DWORD share = mode == ShareMode::Exclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
  // "COM5" is what users see; "\\.\COM5" is what opens it (the only form above COM9).
  const std::string opened = IsComName(path) ? "\\\\.\\" + path : path;
  const HANDLE handle =
      CreateFileA(opened.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
  PortOpening opening;
  if (handle != INVALID_HANDLE_VALUE) {
    opening.port = SerialPort(std::make_unique<LocalPort>(handle));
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

bool SerialPortPresent(const std::string& name) {
  // A COM port is a name in the system's device namespace, which the file
  // services' attributes do not cover (error 87); the namespace tells, without
  // touching the port. Where it does not (Wine lists only the ports it started
  // with), an open for no access at all does; one refused because the port is
  // held (by this program too) finds it there.
  const std::string port = SerialPortPath(name);
  if (IsRemotePortName(port)) return false;
  if (IsComName(port)) {
    char target[512];
    if (QueryDosDeviceA(port.c_str(), target, sizeof target) != 0) return true;
  }
  const std::string path = IsComName(port) ? "\\\\.\\" + port : port;
  const HANDLE handle =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
  }
  CloseHandle(handle);
  return true;
}

std::string SerialPortPath(const std::string& name) {
  std::string port = name.rfind("\\\\.\\", 0) == 0 && IsComName(name.substr(4)) ? name.substr(4) : name;
  if (!IsComName(port)) return name;
  port.replace(0, 3, "COM");
  return port;
}

}  // namespace mardiko
