#include "device/device_port.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/guid_text.h"
#include "platform/message_box.h"
#include "platform/os_services.h"
#include "platform/usb_serial_devices.h"

// The device-interface class under which the adapter's driver offers its port.
const GUID GUID_DEVINTERFACE_VIRTUAL_UART = {
    0x6E21B4A7, 0x0C93, 0x4D5F, {0xA8, 0xE2, 0x73, 0xF1, 0x0B, 0x9C, 0x5D, 0x46}};

namespace {

// An entry point of a loaded library as the function type it has. GetProcAddress
// gives a generic function pointer (FARPROC); the step through void (*)() says
// the conversion is meant.
template <typename Function>
Function EntryPoint(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

constexpr DWORD kMaxPath = 260;              // device path buffer, terminating zero included
constexpr DWORD kWaitBeforeDiscovery = 100;  // ms

// Reads: 500 ms between bytes, 100 ms per byte plus 2000 ms in all. Writes of
// 4 to 64 bytes: 10 ms per byte plus 1000 ms leaves room for a slow USB host
// while a stalled device still ends the write with a failure.
COMMTIMEOUTS PortTimeouts() {
  COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = 500;
  t.ReadTotalTimeoutMultiplier = 100;
  t.ReadTotalTimeoutConstant = 2000;
  t.WriteTotalTimeoutMultiplier = 10;
  t.WriteTotalTimeoutConstant = 1000;
  return t;
}

constexpr DWORD kLineRate = 0xFFFFFFFFu;  // what the adapter's driver expects; not a real rate

constexpr const char* kSetupError = "Setup error";
constexpr const char* kCannotOpen = "Can not open Virtual UART COM driver";
constexpr const char* kGetCommStateError = "GetCommState error";
constexpr const char* kSetCommStateError = "SetCommState error";

}  // namespace

DevicePort::DevicePort(IMessageBox& box) : box_(box) {}

DevicePort::~DevicePort() {
  CloseDevicePort();
}

int DevicePort::Fail(OpenError error, const char* message) {
  lastOpenError_ = error;
  box_.Show(message);
  CloseDevicePort();
  return 0;
}

bool DevicePort::LoadSetupLibrary() {
  m_hSetupApi = LoadLibraryA(setupLibraryName_.c_str());
  if (m_hSetupApi == nullptr) {
    lastOpenError_ = OpenError::SetupUnavailable;
    box_.Show(kSetupError);
    return false;
  }
  // Each entry point is stored before it is tested; the names after a missing
  // one are not looked up.
  m_pfnGetDeviceInterfaceDetail =
      EntryPoint<PFN_SetupDiGetDeviceInterfaceDetailA>(m_hSetupApi, "SetupDiGetDeviceInterfaceDetailA");
  bool found = m_pfnGetDeviceInterfaceDetail != nullptr;
  if (found) {
    m_pfnEnumDeviceInterfaces = EntryPoint<PFN_SetupDiEnumDeviceInterfaces>(m_hSetupApi, "SetupDiEnumDeviceInterfaces");
    found = m_pfnEnumDeviceInterfaces != nullptr;
  }
  if (found) {
    m_pfnDestroyDeviceInfoList =
        EntryPoint<PFN_SetupDiDestroyDeviceInfoList>(m_hSetupApi, "SetupDiDestroyDeviceInfoList");
    found = m_pfnDestroyDeviceInfoList != nullptr;
  }
  if (found) {
    m_pfnGetClassDevs = EntryPoint<PFN_SetupDiGetClassDevsA>(m_hSetupApi, "SetupDiGetClassDevsA");
    found = m_pfnGetClassDevs != nullptr;
  }
  if (!found) {
    Fail(OpenError::SetupUnavailable, kSetupError);
    return false;
  }
  return true;
}

int DevicePort::OpenDevicePort() {
  if (m_hPort != INVALID_HANDLE_VALUE) CloseDevicePort();
  lastOpenError_ = OpenError::None;
  if (!LoadSetupLibrary()) return 0;

  Sleep(kWaitBeforeDiscovery);

  char devicePath[kMaxPath] = {};
  if (FindDeviceInterface(GUID_DEVINTERFACE_VIRTUAL_UART, devicePath) == 0) {
    return Fail(OpenError::NotFound, kCannotOpen);
  }
  return OpenAndConfigure(devicePath);
}

OpenError DevicePort::OpenPortPath(const std::string& path) {
  if (m_hPort != INVALID_HANDLE_VALUE) CloseDevicePort();
  lastOpenError_ = OpenError::None;
  OpenAndConfigure(SerialPortPath(path).c_str());
  return lastOpenError_;
}

int DevicePort::OpenAndConfigure(const char* path) {
  m_hPort = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (m_hPort == INVALID_HANDLE_VALUE) {
    switch (GetLastError()) {
      case ERROR_SHARING_VIOLATION:
        return Fail(OpenError::Busy, kCannotOpen);
      case ERROR_FILE_NOT_FOUND:
        return Fail(OpenError::Gone, kCannotOpen);
      case ERROR_ACCESS_DENIED:
        return Fail(OpenError::AccessDenied, kCannotOpen);
      default:
        return Fail(OpenError::CannotOpen, kCannotOpen);
    }
  }
  return ConfigurePort();
}

int DevicePort::ConfigurePort() {
  COMMTIMEOUTS timeouts = PortTimeouts();
  SetCommTimeouts(m_hPort, &timeouts);  // not examined: a failure doesn't stop the open

  DCB dcb{};
  dcb.DCBlength = kDcbSize;
  if (!GetCommState(m_hPort, &dcb)) return Fail(OpenError::GetCommStateFailed, kGetCommStateError);
  dcb.BaudRate = kLineRate;
  if (!SetCommState(m_hPort, &dcb)) return Fail(OpenError::SetCommStateFailed, kSetCommStateError);
  return 1;
}

OpenError DevicePort::ListAdapters(std::vector<AdapterInfo>& adapters) {
  adapters.clear();
  if (m_hPort != INVALID_HANDLE_VALUE) CloseDevicePort();
  lastOpenError_ = OpenError::None;
  if (!LoadSetupLibrary()) return lastOpenError_;

  const GUID& classGuid = GUID_DEVINTERFACE_VIRTUAL_UART;
  const HDEVINFO devInfo = m_pfnGetClassDevs(&classGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (devInfo != INVALID_HANDLE_VALUE) {
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = kDeviceInterfaceDataSize;
    for (std::uint64_t index = 0; index <= MAXDWORD; ++index) {
      if (!m_pfnEnumDeviceInterfaces(devInfo, nullptr, &classGuid, static_cast<DWORD>(index), &interfaceData)) {
        if (GetLastError() == ERROR_NO_MORE_ITEMS) break;
        continue;
      }
      char devicePath[kMaxPath] = {};
      if (InterfacePath(devInfo, &interfaceData, devicePath)) adapters.push_back(AdapterInfo{devicePath, {}, {}, {}});
    }
    m_pfnDestroyDeviceInfoList(devInfo);
  }
  CloseDevicePort();

  // The USB ids come from the platform's list of USB serial ports, by node or,
  // where discovery names the port otherwise, by that interface path.
  std::vector<UsbSerialDevice> usb;
  if (!adapters.empty() && ListUsbSerialDevices(GuidText(classGuid), usb)) {
    for (AdapterInfo& adapter : adapters) {
      for (const UsbSerialDevice& device : usb) {
        if (device.node != adapter.path && (device.interfacePath.empty() || device.interfacePath != adapter.path)) {
          continue;
        }
        adapter.vendorId = device.vendorId;
        adapter.productId = device.productId;
        adapter.serial = device.serial;
      }
    }
  }
  if (devInfo == INVALID_HANDLE_VALUE) lastOpenError_ = OpenError::NotFound;
  return lastOpenError_;
}

void DevicePort::CloseDevicePort() {
  if (m_hSetupApi != nullptr) {
    FreeLibrary(m_hSetupApi);
    m_hSetupApi = nullptr;
  }
  if (m_pfnGetDeviceInterfaceDetail != nullptr) m_pfnGetDeviceInterfaceDetail = nullptr;
  if (m_pfnEnumDeviceInterfaces != nullptr) m_pfnEnumDeviceInterfaces = nullptr;
  if (m_pfnDestroyDeviceInfoList != nullptr) m_pfnDestroyDeviceInfoList = nullptr;
  if (m_pfnGetClassDevs != nullptr) m_pfnGetClassDevs = nullptr;
  if (m_hPort != INVALID_HANDLE_VALUE) {
    CloseHandle(m_hPort);
    m_hPort = INVALID_HANDLE_VALUE;
  }
}

int DevicePort::FindDeviceInterface(const GUID& classGuid, char* devicePath) {
  const HANDLE trial = ProbeDeviceInterfaces(classGuid, devicePath);
  if (trial == INVALID_HANDLE_VALUE) return 0;
  CloseHandle(trial);  // before the exclusive open of the same path
  return 1;
}

HANDLE DevicePort::ProbeDeviceInterfaces(const GUID& classGuid, char* devicePath) {
  const HDEVINFO devInfo = m_pfnGetClassDevs(&classGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (devInfo == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;

  SP_DEVICE_INTERFACE_DATA interfaceData{};
  // The platform's size of the record (platform/setupapi_os.h): 28 in a 32-bit
  // program, 32 in a 64-bit one, which the platform refuses any other size from.
  interfaceData.cbSize = kDeviceInterfaceDataSize;
  HANDLE winner = INVALID_HANDLE_VALUE;
  // Every index a DWORD can name, and no further: wrapping round to 0 would
  // search forever when the enumeration fails with one error for every index.
  for (std::uint64_t index = 0; index <= MAXDWORD; ++index) {
    if (!m_pfnEnumDeviceInterfaces(devInfo, nullptr, &classGuid, static_cast<DWORD>(index), &interfaceData)) {
      if (GetLastError() == ERROR_NO_MORE_ITEMS) break;
      continue;  // any other error passes over this index
    }
    winner = OpenInterfacePath(devInfo, &interfaceData, devicePath);
    if (winner != INVALID_HANDLE_VALUE) break;
  }
  m_pfnDestroyDeviceInfoList(devInfo);
  return winner;
}

HANDLE DevicePort::OpenInterfacePath(HDEVINFO devInfo, SP_DEVICE_INTERFACE_DATA* interfaceData, char* devicePath) {
  if (!InterfacePath(devInfo, interfaceData, devicePath)) return INVALID_HANDLE_VALUE;
  return CreateFileA(devicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

bool DevicePort::InterfacePath(HDEVINFO devInfo, SP_DEVICE_INTERFACE_DATA* interfaceData, char* devicePath) {
  DWORD requiredSize = 0;
  m_pfnGetDeviceInterfaceDetail(devInfo, interfaceData, nullptr, 0, &requiredSize, nullptr);  // expected to fail
  if (requiredSize < kDeviceInterfaceDetailDataSize) return false;

  struct FreeDetail {
    void operator()(SP_DEVICE_INTERFACE_DETAIL_DATA_A* p) const { std::free(p); }
  };
  const std::unique_ptr<SP_DEVICE_INTERFACE_DETAIL_DATA_A, FreeDetail> detail(
      static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(std::malloc(requiredSize)));
  if (!detail) return false;
  detail->cbSize = kDeviceInterfaceDetailDataSize;  // the fixed part's size: 5 in a 32-bit program, 8 in a 64-bit one
  if (!m_pfnGetDeviceInterfaceDetail(devInfo, interfaceData, detail.get(), requiredSize, nullptr, nullptr)) {
    return false;
  }

  // The path runs from the record's DevicePath to the buffer's end; a path without
  // its zero inside the buffer, or of 260 characters or more, doesn't fit.
  const char* path =
      reinterpret_cast<const char*>(detail.get()) + offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
  const std::size_t room = requiredSize - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
  const std::size_t length = strnlen(path, room < kMaxPath ? room : kMaxPath);
  if (length == room || length >= kMaxPath) return false;
  std::memcpy(devicePath, path, length + 1);
  return true;
}
