#pragma once

// "Setupapi.dll" for the one walk of the serial ports (adapters.cpp): loaded for
// each listing and released after it (the programs start without the library),
// and one walk over the present interfaces of a class with the bounded index loop.

#include <optional>
#include <string>
#include <vector>

#include "platform/adapters.h"
#include "platform/windows_setup.h"

namespace mardiko {

// GUID_DEVINTERFACE_COMPORT; its header belongs to the driver kit, so the value is written here.
inline constexpr GUID kComPortClass = {0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

// The system's record of an interface class.
inline GUID GuidOf(const InterfaceClass& c) {
  GUID guid{c.data1, c.data2, c.data3, {}};
  for (int i = 0; i < 8; ++i) guid.Data4[i] = c.data4[i];
  return guid;
}

class SetupApi {
 public:
  // The four that list a class's interfaces in this order, then the three that
  // tell an interface's device; the names after a missing one are not looked up.
  SetupApi();
  ~SetupApi();
  SetupApi(const SetupApi&) = delete;
  SetupApi& operator=(const SetupApi&) = delete;

  bool Usable() const { return openDevRegKey != nullptr; }  // all seven

  decltype(&::SetupDiGetDeviceInterfaceDetailA) interfaceDetail = nullptr;
  decltype(&::SetupDiEnumDeviceInterfaces) enumInterfaces = nullptr;
  decltype(&::SetupDiDestroyDeviceInfoList) destroyList = nullptr;
  decltype(&::SetupDiGetClassDevsA) getClassDevs = nullptr;
  decltype(&::SetupDiGetDeviceInstanceIdA) instanceId = nullptr;
  decltype(&::SetupDiGetDeviceRegistryPropertyA) registryProperty = nullptr;
  decltype(&::SetupDiOpenDevRegKey) openDevRegKey = nullptr;

 private:
  HMODULE module_;
};

// One present interface of a class.
struct DeviceInterface {
  std::string path;        // the interface's device path
  std::string instanceId;  // of the device that offers it
  std::string hardwareId;  // the device's first hardware id
  std::string portName;    // "PortName" of the device's parameters, when set
};

// The present interfaces of the class in the system's order, each index asked once
// within the bounds of interface_enumeration.h, with what the system tells of each
// one's device. nullopt when api is not usable or the list can't be had at all.
std::optional<std::vector<DeviceInterface>> ListDeviceInterfaces(const SetupApi& api, const GUID& interfaceClass);

}  // namespace mardiko
