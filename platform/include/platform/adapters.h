#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/serial_port.h"

namespace mardiko {

// A device-interface class: the GUID under which a driver offers its devices.
struct InterfaceClass {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
};

// In registry form, "{6E21B4A7-0C93-4D5F-A8E2-73F10B9C5D46}"; compare it
// case-insensitively.
std::string InterfaceClassText(const InterfaceClass& interfaceClass);

// One serial port the system's device database lists: the port of a USB device,
// or one marked with the adapters' interface class (which may be on no USB
// device). Discovery's adapters, `ports`, the ports a user names and the watch
// all take it from the one walk, ListSerialDevices.
struct SerialDevice {
  std::string path;           // its one name, which every view shows and OpenSerialPort takes: /dev/ttyACM0, COM5
  std::string vendorId;       // four hex digits, as the device reports them; empty without a USB device
  std::string productId;      // four hex digits; empty without a USB device
  std::string serial;         // empty when the device has none
  bool hasUsbDevice = false;  // a USB device is above the port (a marked port may have none)
  bool carriesInterfaceClass = false;  // marked with the adapters' class: an adapter to discovery
  // What opens an adapter whose name alone would open another way in: on Windows
  // the device path of its interface, where the adapter goes by its COM port's
  // name; else empty.
  std::string interfacePath = {};
};

// What OpenSerialPort takes to open the device as discovery found it.
inline const std::string& OpenPathOf(const SerialDevice& device) {
  return device.interfacePath.empty() ? device.path : device.interfacePath;
}

enum class DiscoveryError {
  None,
  SetupUnavailable,  // the system's discovery services are missing
  ListUnavailable,   // they are there but could not list the ports
};

// Every serial port of a USB device and every port marked with interfaceClass, in
// the system's order (on Linux, by path; on Windows the adapters first, in their
// class's order); opens none. Each port is listed once, by its one name (on
// Windows an adapter by its device's COM port name where it has one, and opened by
// its interface). With an error, devices is empty.
DiscoveryError ListSerialDevices(const InterfaceClass& interfaceClass, std::vector<SerialDevice>& devices);

// What the device layer finds and opens adapters through. The system's one is
// SystemAdapters(); tests hand in others.
class AdapterSystem {
 public:
  virtual ~AdapterSystem() = default;
  // The ports marked with the class, as ListSerialDevices lists them.
  virtual DiscoveryError ListAdapters(const InterfaceClass& interfaceClass, std::vector<SerialDevice>& adapters) = 0;
  virtual PortOpening Open(const std::string& path, ShareMode mode) = 0;
};

AdapterSystem& SystemAdapters();

}  // namespace mardiko
