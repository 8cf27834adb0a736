/*
 * Loads the system's device setup library at run time and lists the present interfaces of a device
 * class through it. A SetupApi holds the library and the entry points looked up in it, so it must
 * outlive every call made through them. ListDeviceInterfaces opens a device set, walks it by index
 * and copies each interface's path, ids and port name into strings, so its result needs neither
 * the set nor the library afterwards. One interface record links the two steps of the walk: the
 * enumeration fills it and the detail step reads it.
 */
#include "setup_api.h"

#include <cstddef>
#include <cstdlib>
#include <memory>

#include "interface_enumeration.h"

namespace mardiko {

// A missing name ends the constructor early and leaves the later pointers null. Usable looks only
// at openDevRegKey, so that one must stay the last looked up: a name added after it would go
// unchecked.
SetupApi::SetupApi() : module_(LoadLibraryA("Setupapi.dll")) {
  if (module_ == nullptr) return;
  interfaceDetail = EntryPoint<decltype(interfaceDetail)>(module_, "SetupDiGetDeviceInterfaceDetailA");
  if (interfaceDetail == nullptr) return;
  enumInterfaces = EntryPoint<decltype(enumInterfaces)>(module_, "SetupDiEnumDeviceInterfaces");
  if (enumInterfaces == nullptr) return;
  destroyList = EntryPoint<decltype(destroyList)>(module_, "SetupDiDestroyDeviceInfoList");
  if (destroyList == nullptr) return;
  getClassDevs = EntryPoint<decltype(getClassDevs)>(module_, "SetupDiGetClassDevsA");
  if (getClassDevs == nullptr) return;
  instanceId = EntryPoint<decltype(instanceId)>(module_, "SetupDiGetDeviceInstanceIdA");
  if (instanceId == nullptr) return;
  registryProperty = EntryPoint<decltype(registryProperty)>(module_, "SetupDiGetDeviceRegistryPropertyA");
  if (registryProperty == nullptr) return;
  openDevRegKey = EntryPoint<decltype(openDevRegKey)>(module_, "SetupDiOpenDevRegKey");
}

SetupApi::~SetupApi() {
  if (module_ != nullptr) FreeLibrary(module_);
}

namespace {

std::string PortNameOf(const SetupApi& api, HDEVINFO set, SP_DEVINFO_DATA* device) {
  HKEY key = api.openDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE) return {};
  char name[64] = {};
  DWORD type = 0;
  // One byte is held back so that the zeroed array still ends the text when the stored value has
  // no terminator: at most 63 bytes are read, and a longer name fails and comes back empty.
  DWORD size = sizeof name - 1;
  const LONG status = RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && type == REG_SZ ? std::string(name) : std::string();
}

// The interface just enumerated; nullopt when its detail can't be had.
std::optional<DeviceInterface> DetailOf(const SetupApi& api, HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data) {
  DWORD required = 0;
  api.interfaceDetail(set, data, nullptr, 0, &required, nullptr);  // fails; gives the size only
  if (required < kDeviceInterfaceDetailDataSize) return std::nullopt;
  struct Free {
    void operator()(void* p) const { std::free(p); }
  };
  const std::unique_ptr<SP_DEVICE_INTERFACE_DETAIL_DATA_A, Free> detail(
      static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(std::malloc(required)));
  if (!detail) return std::nullopt;
  // The fixed size of the structure, not the allocated one: the system checks it to tell the
  // record's layout.
  detail->cbSize = kDeviceInterfaceDetailDataSize;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  if (!api.interfaceDetail(set, data, detail.get(), required, nullptr, &device)) {
    return std::nullopt;
  }
  std::optional<std::string> path = PathInRecord(reinterpret_cast<const char*>(detail.get()), required,
                                                 offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath));
  if (!path) return std::nullopt;
  DeviceInterface found;
  found.path = std::move(*path);
  char id[512] = {};
  // A failed query here, or for the hardware id or port name, leaves that text empty and keeps the
  // interface.
  if (api.instanceId(set, &device, id, sizeof id, nullptr)) found.instanceId = id;
  char hardware[1024] = {};  // a list of texts; the first is the most specific
  // Two bytes are held back, so at most 1022 are filled and the list still ends in zeros; the
  // assignment below stops at the first zero.
  if (api.registryProperty(set, &device, SPDRP_HARDWAREID, nullptr, reinterpret_cast<BYTE*>(hardware),
                           sizeof hardware - 2, nullptr)) {
    found.hardwareId = hardware;
  }
  found.portName = PortNameOf(api, set, &device);
  return found;
}

}  // namespace

std::optional<std::vector<DeviceInterface>> ListDeviceInterfaces(const SetupApi& api, const GUID& interfaceClass) {
  if (!api.Usable()) return std::nullopt;
  const HDEVINFO set = api.getClassDevs(&interfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return std::nullopt;
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = kDeviceInterfaceDataSize;  // one record serves every index
  std::vector<DeviceInterface> found = CollectInterfaces(
      [&](std::uint32_t index) {
        if (api.enumInterfaces(set, nullptr, &interfaceClass, index, &data)) return IndexResult::Found;
        return GetLastError() == ERROR_NO_MORE_ITEMS ? IndexResult::End : IndexResult::Failed;
      },
      [&] { return DetailOf(api, set, &data); });
  api.destroyList(set);
  return found;
}

}  // namespace mardiko
