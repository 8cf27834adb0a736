// The serial ports through the device-setup services (setup_api.h), in one load of
// the library: the adapters' interfaces in the system's order, then the COM ports
// of USB devices that offer none of them.
#include "platform/adapters.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "com_name.h"
#include "platform/ascii_case.h"
#include "setup_api.h"

namespace mardiko {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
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

// The USB ids and serial number of an interface's device, where it is a USB one.
void AddUsbIds(const DeviceInterface& entry, SerialDevice& device) {
  const std::string& ids = entry.hardwareId.empty() ? entry.instanceId : entry.hardwareId;
  device.vendorId = IdAfter(ids, "VID_");
  device.productId = IdAfter(ids, "PID_");
  device.hasUsbDevice = !device.vendorId.empty() && !device.productId.empty();
  if (!device.hasUsbDevice) {
    device.vendorId.clear();
    device.productId.clear();
  }
  device.serial = device.hasUsbDevice ? SerialOf(entry.instanceId) : std::string();
}

// The COM port names an interface's device is known by, in their one form ("COM5"):
// its port name, then that of its interface's "\\.\COMn" path; none that is no
// COM port's.
std::vector<std::string> ComNamesOf(const DeviceInterface& entry) {
  std::vector<std::string> names;
  for (const std::string& given : {entry.portName, entry.path}) {
    const std::string name = SerialPortPath(given);  // "com5" and the path "\\.\COM5" alike
    if (IsComName(name)) names.push_back(name);
  }
  return names;
}

}  // namespace

DiscoveryError ListSerialDevices(const InterfaceClass& interfaceClass, std::vector<SerialDevice>& devices) {
  devices.clear();
  const SetupApi api;
  if (!api.Usable()) return DiscoveryError::SetupUnavailable;
  // Both lists or none: a partial list is not the ports of this computer.
  const std::optional<std::vector<DeviceInterface>> adapters = ListDeviceInterfaces(api, GuidOf(interfaceClass));
  const std::optional<std::vector<DeviceInterface>> ports = ListDeviceInterfaces(api, kComPortClass);
  if (!adapters || !ports) return DiscoveryError::ListUnavailable;

  // Instance ids are not case-sensitive.
  const auto sameDevice = [](const DeviceInterface& a, const DeviceInterface& b) {
    return !a.instanceId.empty() && EqualsIgnoringAsciiCase(a.instanceId, b.instanceId);
  };
  const auto taken = [&devices](const std::string& name) {
    return std::any_of(devices.begin(), devices.end(), [&](const SerialDevice& d) { return d.path == name; });
  };
  // An adapter goes by the COM port name of its device, as a user knows it and gives
  // it to --port, and is opened by its interface, as discovery found it. Without a
  // name of its own, or where another device has taken it, it goes by its
  // interface's path ("\\.\COM5" named COM5).
  for (const DeviceInterface& adapter : *adapters) {
    SerialDevice device;
    std::vector<std::string> names = ComNamesOf(adapter);
    const auto port =
        std::find_if(ports->begin(), ports->end(), [&](const DeviceInterface& p) { return sameDevice(adapter, p); });
    if (port != ports->end()) {
      const std::vector<std::string> more = ComNamesOf(*port);
      names.insert(names.end(), more.begin(), more.end());
    }
    const auto free = std::find_if(names.begin(), names.end(), [&](const std::string& n) { return !taken(n); });
    device.path = free != names.end() ? *free : SerialPortPath(adapter.path);
    if (taken(device.path)) continue;  // "\\.\COM5" with COM5 another's: that one is opened by it
    if (SerialPortPath(adapter.path) != device.path) device.interfacePath = adapter.path;
    device.carriesInterfaceClass = true;
    AddUsbIds(adapter, device);
    devices.push_back(std::move(device));
  }
  for (const DeviceInterface& port : *ports) {
    // A device that offers the adapters' interface too is listed once, as an adapter.
    if (std::any_of(adapters->begin(), adapters->end(), [&](const DeviceInterface& a) { return sameDevice(a, port); }))
      continue;
    SerialDevice device;
    const std::vector<std::string> names = ComNamesOf(port);
    device.path = !names.empty() ? names.front() : port.portName;
    AddUsbIds(port, device);
    if (device.path.empty() || !device.hasUsbDevice) continue;  // not a USB port
    if (taken(device.path)) device.path = SerialPortPath(port.path);
    if (taken(device.path)) continue;
    devices.push_back(std::move(device));
  }
  return DiscoveryError::None;
}

}  // namespace mardiko
