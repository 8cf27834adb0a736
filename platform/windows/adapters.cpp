// The adapters through the device-setup services of "Setupapi.dll", loaded for
// each listing and released after it: the program starts without the library.
#include "platform/adapters.h"

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>

#include "interface_enumeration.h"
#include "platform/usb_serial_devices.h"
#include "platform/windows_setup.h"

namespace mardiko {
namespace {

// The four entry points, looked up in this order; the names after a missing one
// are not looked up.
class SetupLibrary {
 public:
  SetupLibrary() : module_(LoadLibraryA("Setupapi.dll")) {
    if (module_ == nullptr) return;
    interfaceDetail = EntryPoint<decltype(interfaceDetail)>(module_, "SetupDiGetDeviceInterfaceDetailA");
    if (interfaceDetail == nullptr) return;
    enumInterfaces = EntryPoint<decltype(enumInterfaces)>(module_, "SetupDiEnumDeviceInterfaces");
    if (enumInterfaces == nullptr) return;
    destroyList = EntryPoint<decltype(destroyList)>(module_, "SetupDiDestroyDeviceInfoList");
    if (destroyList == nullptr) return;
    getClassDevs = EntryPoint<decltype(getClassDevs)>(module_, "SetupDiGetClassDevsA");
  }
  ~SetupLibrary() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  SetupLibrary(const SetupLibrary&) = delete;
  SetupLibrary& operator=(const SetupLibrary&) = delete;

  bool Usable() const { return getClassDevs != nullptr; }

  decltype(&::SetupDiGetDeviceInterfaceDetailA) interfaceDetail = nullptr;
  decltype(&::SetupDiEnumDeviceInterfaces) enumInterfaces = nullptr;
  decltype(&::SetupDiDestroyDeviceInfoList) destroyList = nullptr;
  decltype(&::SetupDiGetClassDevsA) getClassDevs = nullptr;

 private:
  HMODULE module_;
};

GUID GuidOf(const InterfaceClass& interfaceClass) {
  GUID guid{};
  guid.Data1 = interfaceClass.data1;
  guid.Data2 = interfaceClass.data2;
  guid.Data3 = interfaceClass.data3;
  for (int i = 0; i < 8; ++i) guid.Data4[i] = interfaceClass.data4[i];
  return guid;
}

// The device path of one enumerated interface; nullopt when its detail can't be had.
std::optional<std::string> DevicePathOf(const SetupLibrary& setup, HDEVINFO list, SP_DEVICE_INTERFACE_DATA* data) {
  DWORD required = 0;
  setup.interfaceDetail(list, data, nullptr, 0, &required, nullptr);  // fails; gives the size only
  if (required < kDeviceInterfaceDetailDataSize) return std::nullopt;
  struct Free {
    void operator()(void* p) const { std::free(p); }
  };
  const std::unique_ptr<SP_DEVICE_INTERFACE_DETAIL_DATA_A, Free> detail(
      static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(std::malloc(required)));
  if (!detail) return std::nullopt;
  detail->cbSize = kDeviceInterfaceDetailDataSize;
  if (!setup.interfaceDetail(list, data, detail.get(), required, nullptr, nullptr)) return std::nullopt;
  return PathInRecord(reinterpret_cast<const char*>(detail.get()), required,
                      offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath));
}

// The USB ids come from the list of USB serial ports, by node or, where discovery
// names the port otherwise, by that interface path.
void AddUsbIds(const InterfaceClass& interfaceClass, std::vector<AdapterInfo>& adapters) {
  std::vector<UsbSerialDevice> usb;
  if (adapters.empty() || !ListUsbSerialDevices(InterfaceClassText(interfaceClass), usb)) return;
  for (AdapterInfo& adapter : adapters) {
    for (const UsbSerialDevice& device : usb) {
      if (!device.hasUsbDevice) continue;  // a marked port alone has no ids to give
      const std::string& interfacePath = adapter.interfacePath.empty() ? adapter.path : adapter.interfacePath;
      if (device.node != adapter.path && (device.interfacePath.empty() || device.interfacePath != interfacePath)) {
        continue;
      }
      adapter.vendorId = device.vendorId;
      adapter.productId = device.productId;
      adapter.serial = device.serial;
      adapter.interfacePath = device.interfacePath;
    }
  }
}

class SetupApiAdapters : public AdapterSystem {
 public:
  DiscoveryError ListAdapters(const InterfaceClass& interfaceClass, std::vector<AdapterInfo>& adapters) override {
    adapters.clear();
    std::vector<std::string> paths;
    {
      const SetupLibrary setup;
      if (!setup.Usable()) return DiscoveryError::SetupUnavailable;
      const GUID guid = GuidOf(interfaceClass);
      const HDEVINFO list = setup.getClassDevs(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
      if (list == INVALID_HANDLE_VALUE) return DiscoveryError::ListUnavailable;
      SP_DEVICE_INTERFACE_DATA data{};
      data.cbSize = kDeviceInterfaceDataSize;  // one record serves every index
      paths = CollectInterfacePaths(
          [&](std::uint32_t index) {
            if (setup.enumInterfaces(list, nullptr, &guid, index, &data)) return IndexResult::Found;
            return GetLastError() == ERROR_NO_MORE_ITEMS ? IndexResult::End : IndexResult::Failed;
          },
          [&] { return DevicePathOf(setup, list, &data); });
      setup.destroyList(list);
    }
    // An interface whose path is a COM port's ("\\.\COM5") goes by the port's name,
    // as `ports` lists it; OpenSerialPort opens that name by the same path.
    for (std::string& path : paths) {
      std::string name = SerialPortPath(path);
      if (name == path) path.clear();
      adapters.push_back(AdapterInfo{std::move(name), {}, {}, {}, std::move(path)});
    }
    AddUsbIds(interfaceClass, adapters);
    return DiscoveryError::None;
  }

  PortOpening Open(const std::string& path, ShareMode mode) override { return OpenSerialPort(path, mode); }
};

}  // namespace

AdapterSystem& SystemAdapters() {
  static SetupApiAdapters adapters;
  return adapters;
}

}  // namespace mardiko
