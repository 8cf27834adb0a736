#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/setupapi.h"
#include "platform/win32.h"

class IMessageBox;

// The device-interface class under which the adapter's driver offers its port.
extern const GUID GUID_DEVINTERFACE_VIRTUAL_UART;

// Why an open failed, beside the one message it showed.
enum class OpenError {
  None,
  SetupUnavailable,    // "Setup error": the device-setup library or an entry point is missing
  NotFound,            // discovery found no interface of the class that opens
  Busy,                // another program (or another worker) holds the port
  Gone,                // no such port: unplugged, or a wrong path
  AccessDenied,        // no permission to open the port
  CannotOpen,          // the open failed for another reason
  GetCommStateFailed,  // "GetCommState error"
  SetCommStateFailed,  // "SetCommState error"
};

// One present interface of the adapter's class, as discovery lists it.
struct AdapterInfo {
  std::string path;
  std::string vendorId;  // USB ids and serial number where the platform tells them, else empty
  std::string productId;
  std::string serial;
};

// The adapter's virtual serial port: discovery by interface class through the
// dynamically loaded device-setup library, the exclusive open, read time-outs and
// line rate, and the release. Every failure is told through the message box
// before anything is released. The window owns one; the CLI and tests make their own.
class DevicePort {
 public:
  explicit DevicePort(IMessageBox& box);
  ~DevicePort();  // releases what is still held, as process exit would
  DevicePort(const DevicePort&) = delete;
  DevicePort& operator=(const DevicePort&) = delete;

  // 1 when the port is open and configured; 0 after a failure, once its message
  // has been shown and everything is released. LastOpenError() tells why.
  int OpenDevicePort();
  // The claim of one port: the exclusive open at once, with no trial open before
  // it, then the time-outs and line rate; no discovery, no device-setup library.
  // Of two claims of the same port, by two programs or two threads, only one
  // can succeed; the other gets OpenError::Busy.
  OpenError OpenPortPath(const std::string& path);
  // May be called in any state; does nothing when closed.
  void CloseDevicePort();
  // Why the last open failed; None after a successful one.
  OpenError LastOpenError() const { return lastOpenError_; }

  // Every present interface of the adapter's class, in the platform's order, with
  // the USB ids and serial number where the platform has them; opens none of
  // them. Loads the device-setup library for the call and releases it again;
  // shows "Setup error" when it can't. An empty list is no failure.
  OpenError ListAdapters(std::vector<AdapterInfo>& adapters);

  HANDLE Port() const { return m_hPort; }
  bool IsOpen() const { return m_hPort != INVALID_HANDLE_VALUE; }

  // Name passed to LoadLibraryA; tests point it at broken builds of the module.
  void SetSetupLibraryName(std::string name) { setupLibraryName_ = std::move(name); }

 private:
  int FindDeviceInterface(const GUID& classGuid, char* devicePath);
  HANDLE ProbeDeviceInterfaces(const GUID& classGuid, char* devicePath);
  HANDLE OpenInterfacePath(HDEVINFO devInfo, SP_DEVICE_INTERFACE_DATA* interfaceData, char* devicePath);
  bool InterfacePath(HDEVINFO devInfo, SP_DEVICE_INTERFACE_DATA* interfaceData, char* devicePath);
  bool LoadSetupLibrary();
  int OpenAndConfigure(const char* path);
  int ConfigurePort();
  int Fail(OpenError error, const char* message);

  IMessageBox& box_;
  std::string setupLibraryName_ = "Setupapi.dll";
  OpenError lastOpenError_ = OpenError::None;

  HANDLE m_hPort = INVALID_HANDLE_VALUE;
  HMODULE m_hSetupApi = nullptr;
  PFN_SetupDiGetDeviceInterfaceDetailA m_pfnGetDeviceInterfaceDetail = nullptr;
  PFN_SetupDiEnumDeviceInterfaces m_pfnEnumDeviceInterfaces = nullptr;
  PFN_SetupDiDestroyDeviceInfoList m_pfnDestroyDeviceInfoList = nullptr;
  PFN_SetupDiGetClassDevsA m_pfnGetClassDevs = nullptr;
};
