// The COM ports of USB devices, and the adapters' interfaces on no such port,
// through the device-setup services (setup_api.h), as discovery walks them.
#include "platform/usb_serial_devices.h"

#include "setup_api.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <vector>

namespace mardiko {

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool ParseGuid(const std::string& text, GUID& guid) {
  unsigned long d1 = 0;
  unsigned d2 = 0, d3 = 0, b[8] = {};
  int end = 0;
  if (std::sscanf(text.c_str(), "{%8lx-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%n", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3],
                  &b[4], &b[5], &b[6], &b[7], &end) != 11 ||
      static_cast<std::size_t>(end) != text.size()) {
    return false;
  }
  guid.Data1 = d1;
  guid.Data2 = static_cast<WORD>(d2);
  guid.Data3 = static_cast<WORD>(d3);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<BYTE>(b[i]);
  return true;
}

// Four hex digits after tag ("VID_", "PID_") in a device id, in lower case as the
// Linux build reports them; empty when absent.
std::string IdAfter(const std::string& id, const char* tag) {
  const std::string upper = [&] {
    std::string u = id;
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
  }();
  const std::size_t at = upper.find(tag);
  if (at == std::string::npos || at + 8 > id.size()) return {};
  const std::string digits = id.substr(at + 4, 4);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return {};
  return Lower(digits);
}

// The serial number is the instance id's last part ("USB\VID_1234&PID_5678\A1B2"); the
// system makes up a part with '&' in it for a device that reports none.
std::string SerialOf(const std::string& instanceId) {
  const std::size_t slash = instanceId.rfind('\\');
  if (slash == std::string::npos || instanceId.find('\\') == slash) return {};
  const std::string last = instanceId.substr(slash + 1);
  return last.find('&') == std::string::npos ? last : std::string();
}

// "COM5" of "\\.\COM5"; empty for any other path.
std::string PortOfPath(const std::string& path) {
  if (path.rfind("\\\\.\\", 0) != 0) return {};
  return path.substr(4);
}

}  // namespace

bool ListUsbSerialDevices(const std::string& interfaceClassText, std::vector<UsbSerialDevice>& devices) {
  const SetupApi api;
  return ListUsbSerialDevicesWith(api, interfaceClassText, devices);
}

bool ListUsbSerialDevicesWith(const SetupApi& api, const std::string& interfaceClassText,
                              std::vector<UsbSerialDevice>& devices) {
  devices.clear();
  const std::optional<std::vector<DeviceInterface>> portInterfaces = ListDeviceInterfaces(api, kComPortClass, true);
  if (!portInterfaces) return false;
  const std::vector<DeviceInterface>& ports = *portInterfaces;
  std::vector<DeviceInterface> adapters;
  if (GUID adapterClass{}; ParseGuid(interfaceClassText, adapterClass)) {
    adapters = ListDeviceInterfaces(api, adapterClass, true).value_or(std::vector<DeviceInterface>{});
  }

  // Instance ids are not case-sensitive.
  const auto sameDevice = [](const DeviceInterface& a, const DeviceInterface& b) {
    return !a.instanceId.empty() && Lower(a.instanceId) == Lower(b.instanceId);
  };
  std::vector<const DeviceInterface*> listedPorts;
  for (const DeviceInterface& port : ports) {
    UsbSerialDevice device;
    device.node = !port.portName.empty() ? port.portName : PortOfPath(port.path);
    const std::string& ids = port.hardwareId.empty() ? port.instanceId : port.hardwareId;
    device.vendorId = IdAfter(ids, "VID_");
    device.productId = IdAfter(ids, "PID_");
    if (device.node.empty() || device.vendorId.empty() || device.productId.empty()) continue;  // not a USB port
    device.serial = SerialOf(port.instanceId);
    const auto adapter =
        std::find_if(adapters.begin(), adapters.end(), [&](const DeviceInterface& a) { return sameDevice(a, port); });
    device.carriesInterfaceClass = adapter != adapters.end();
    if (device.carriesInterfaceClass) device.interfacePath = adapter->path;
    devices.push_back(std::move(device));
    listedPorts.push_back(&port);
  }
  // The adapters' interfaces on no USB COM port listed above: discovery finds them, so
  // they are listed too, as on Linux, with the USB ids where their device has them.
  for (const DeviceInterface& adapter : adapters) {
    const bool listed = std::any_of(listedPorts.begin(), listedPorts.end(),
                                    [&](const DeviceInterface* port) { return sameDevice(adapter, *port); });
    if (listed) continue;
    UsbSerialDevice device;
    device.node = !adapter.portName.empty() ? adapter.portName : PortOfPath(adapter.path);
    if (device.node.empty()) device.node = adapter.path;
    const std::string& ids = adapter.hardwareId.empty() ? adapter.instanceId : adapter.hardwareId;
    device.vendorId = IdAfter(ids, "VID_");
    device.productId = IdAfter(ids, "PID_");
    device.hasUsbDevice = !device.vendorId.empty() && !device.productId.empty();
    if (!device.hasUsbDevice) {
      device.vendorId.clear();
      device.productId.clear();
    }
    device.serial = device.hasUsbDevice ? SerialOf(adapter.instanceId) : std::string();
    device.carriesInterfaceClass = true;
    device.interfacePath = adapter.path;
    devices.push_back(std::move(device));
  }
  std::sort(devices.begin(), devices.end(),
            [](const UsbSerialDevice& a, const UsbSerialDevice& b) { return a.node < b.node; });
  return true;
}

PortAccessProbe ProbePortAccess(const std::string& node) {
  PortAccessProbe probe;
  const std::string path = node.rfind("\\\\", 0) == 0 ? node : "\\\\.\\" + node;
  // A COM port opens for one program at a time: an open that succeeds is dropped at
  // once, one that is refused with "access denied" means another program holds it.
  const HANDLE port = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (port != INVALID_HANDLE_VALUE) {
    CloseHandle(port);
    probe.mayOpen = true;
    probe.busy = false;
  } else if (const DWORD error = GetLastError(); error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
    probe.mayOpen = true;
    probe.busy = true;
  } else if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    probe.present = false;  // registered, but its device is not there
  }
  return probe;
}

// Windows has no permission for a port beyond the open itself: what refuses it is the driver.
const char* const kPortPermissionHint = "the port's driver refuses the open; unplug the adapter and plug it in again";
const char* const kDeviceDatabaseName = "SetupAPI";

}  // namespace mardiko
