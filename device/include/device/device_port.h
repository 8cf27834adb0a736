#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/adapters.h"
#include "platform/serial_port.h"

namespace mardiko {

class IMessageBox;

// The device-interface class under which the adapter's driver offers its port.
extern const InterfaceClass GUID_DEVINTERFACE_VIRTUAL_UART;

// The adapter's serial port: discovery by interface class, the exclusive open,
// read time-outs and line rate, and the release. Every failure is told through
// the message box before anything is released. The window owns one; the CLI
// and tests make their own.
class DevicePort {
 public:
  // system: where adapters are found and opened; the system's own unless a test
  // hands in another.
  explicit DevicePort(IMessageBox& box, AdapterSystem& system = SystemAdapters());
  ~DevicePort();  // releases what is still held, as process exit would
  DevicePort(const DevicePort&) = delete;
  DevicePort& operator=(const DevicePort&) = delete;

  // 1 when the port is open and configured; 0 after a failure, once its message
  // has been shown and everything is released. LastOpenError() tells why.
  int OpenDevicePort();
  // The claim of one port: the exclusive open at once, with no trial open before
  // it, then the time-outs and line rate; no discovery. Of two claims of the
  // same port, by two programs or two threads, only one can succeed; the other
  // gets OpenError::Busy.
  OpenError OpenPortPath(const std::string& path);
  // The same claim of an adapter that discovery listed, opened as it found it.
  OpenError OpenAdapter(const SerialDevice& adapter);
  // May be called in any state; does nothing when closed.
  void CloseDevicePort();
  // Why the last open failed; None after a successful one.
  OpenError LastOpenError() const { return lastOpenError_; }

  // Every present interface of the adapter's class, in the system's order, with
  // the USB ids and serial number where the system has them; opens none of
  // them. Shows "Setup error" when discovery's services are missing. An empty
  // list is no failure.
  OpenError ListAdapters(std::vector<SerialDevice>& adapters);

  SerialPort& Port() { return m_port; }
  bool IsOpen() const { return m_port.IsOpen(); }
  // The name of the port that is open (found by discovery or given); empty when closed.
  const std::string& OpenedPath() const { return opened_.path; }
  // The port that is open, as discovery listed it or as given (its name alone).
  const SerialDevice& Opened() const { return opened_; }

 private:
  bool FindDeviceInterface(SerialDevice& found);
  int OpenAndConfigure(const SerialDevice& target);
  int ConfigurePort();
  int Fail(OpenError error, std::string_view message);

  IMessageBox& box_;
  AdapterSystem& system_;
  OpenError lastOpenError_ = OpenError::None;
  SerialPort m_port;
  SerialDevice opened_;
};

}  // namespace mardiko
