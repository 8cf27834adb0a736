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

// One present interface of the adapters' class.
struct AdapterInfo {
  std::string path;      // what OpenSerialPort takes
  std::string vendorId;  // USB ids and serial number where the system tells them, else empty
  std::string productId;
  std::string serial;
  std::string interfacePath;  // the system's name of the interface where it is not path (Windows), else empty
};

enum class DiscoveryError {
  None,
  SetupUnavailable,  // the system's discovery services are missing
  ListUnavailable,   // they are there but could not list the class
};

// What the device layer finds and opens adapters through. The system's one is
// SystemAdapters(); tests hand in others.
class AdapterSystem {
 public:
  virtual ~AdapterSystem() = default;
  // Every present interface of the class, in the system's order; opens none.
  virtual DiscoveryError ListAdapters(const InterfaceClass& interfaceClass, std::vector<AdapterInfo>& adapters) = 0;
  virtual PortOpening Open(const std::string& path, ShareMode mode) = 0;
};

AdapterSystem& SystemAdapters();

}  // namespace mardiko
