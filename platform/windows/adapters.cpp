// The adapters through the device-setup services (setup_api.h): their interfaces,
// then the USB ids of the ports they are on, in one load of the library.
#include "platform/adapters.h"

#include <optional>

#include "platform/usb_serial_devices.h"
#include "setup_api.h"

namespace mardiko {
namespace {

// The USB ids come from the list of USB serial ports, by node or, where discovery
// names the port otherwise, by that interface path.
void AddUsbIds(const SetupApi& setup, const InterfaceClass& interfaceClass, std::vector<AdapterInfo>& adapters) {
  std::vector<UsbSerialDevice> usb;
  if (adapters.empty() || !ListUsbSerialDevicesWith(setup, InterfaceClassText(interfaceClass), usb)) return;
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
    const SetupApi setup;
    if (!setup.Usable()) return DiscoveryError::SetupUnavailable;
    std::optional<std::vector<DeviceInterface>> found = ListDeviceInterfaces(setup, GuidOf(interfaceClass), false);
    if (!found) return DiscoveryError::ListUnavailable;
    // An interface whose path is a COM port's ("\\.\COM5") goes by the port's name,
    // as `ports` lists it; OpenSerialPort opens that name by the same path.
    for (DeviceInterface& entry : *found) {
      std::string name = SerialPortPath(entry.path);
      if (name == entry.path) entry.path.clear();
      adapters.push_back(AdapterInfo{std::move(name), {}, {}, {}, std::move(entry.path)});
    }
    AddUsbIds(setup, interfaceClass, adapters);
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
