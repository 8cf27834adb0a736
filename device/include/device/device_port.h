#pragma once

#include <memory>
#include <string>

#include "platform/setupapi.h"
#include "platform/win32.h"

class IMessageBox;

// The device-interface class under which the adapter's driver offers its port.
extern const GUID GUID_DEVINTERFACE_VIRTUAL_UART;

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
  // has been shown and everything is released.
  int OpenDevicePort();
  // The same exclusive open, time-outs and line rate on an explicit path, without
  // discovery and without the device-setup library.
  int OpenPortPath(const std::string& path);
  // May be called in any state; does nothing when closed.
  void CloseDevicePort();

  HANDLE Port() const { return m_hPort; }
  bool IsOpen() const { return m_hPort != INVALID_HANDLE_VALUE; }

  // Name passed to LoadLibraryA; tests point it at broken builds of the module.
  void SetSetupLibraryName(std::string name) { setupLibraryName_ = std::move(name); }

 private:
  int FindDeviceInterface(const GUID& classGuid, char* devicePath);
  HANDLE ProbeDeviceInterfaces(const GUID& classGuid, char* devicePath);
  HANDLE OpenInterfacePath(HDEVINFO devInfo, SP_DEVICE_INTERFACE_DATA* interfaceData, char* devicePath);
  int OpenAndConfigure(const char* path);
  int ConfigurePort();

  IMessageBox& box_;
  std::string setupLibraryName_ = "Setupapi.dll";

  HANDLE m_hPort = INVALID_HANDLE_VALUE;
  HMODULE m_hSetupApi = nullptr;
  PFN_SetupDiGetDeviceInterfaceDetailA m_pfnGetDeviceInterfaceDetail = nullptr;
  PFN_SetupDiEnumDeviceInterfaces m_pfnEnumDeviceInterfaces = nullptr;
  PFN_SetupDiDestroyDeviceInfoList m_pfnDestroyDeviceInfoList = nullptr;
  PFN_SetupDiGetClassDevsA m_pfnGetClassDevs = nullptr;
};
