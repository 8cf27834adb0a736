// The serial ports through udev: the ttys of USB devices, and those that udev
// marks with an interface class (the udev rules set the property from the USB ids).
#include <strings.h>

#include <algorithm>

#include "platform/adapters.h"
#include "udev.h"

namespace mardiko {

DiscoveryError ListSerialDevices(const InterfaceClass& interfaceClass, std::vector<SerialDevice>& devices) {
  devices.clear();
  const UdevApi* api = Udev();
  if (api == nullptr) return DiscoveryError::SetupUnavailable;
  const std::string classText = InterfaceClassText(interfaceClass);
  const bool listed = ForEachTty(*api, [&](udev_device* tty, udev_device* usb, const char* node) {
    // udev matches property values exactly; the class is compared ignoring case.
    const char* value = api->property(tty, kInterfaceClassProperty);
    const bool marked = value != nullptr && strcasecmp(value, classText.c_str()) == 0;
    if (usb == nullptr && !marked) return;
    SerialDevice device;
    device.path = node;
    if (usb != nullptr) {
      device.vendorId = UdevText(api->sysattr(usb, "idVendor"));
      device.productId = UdevText(api->sysattr(usb, "idProduct"));
      device.serial = UdevText(api->sysattr(usb, "serial"));
    }
    device.hasUsbDevice = usb != nullptr;
    device.carriesInterfaceClass = marked;
    devices.push_back(std::move(device));
  });
  if (!listed) {
    devices.clear();
    return DiscoveryError::ListUnavailable;
  }
  // By node, so the order is the same from one walk to the next.
  std::sort(devices.begin(), devices.end(),
            [](const SerialDevice& a, const SerialDevice& b) { return a.path < b.path; });
  return DiscoveryError::None;
}

}  // namespace mardiko
