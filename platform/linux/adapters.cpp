// The adapters are the ttys that udev marks with their interface class (the
// udev rules set the property from the USB ids).
#include "platform/adapters.h"

#include <strings.h>

#include <algorithm>

#include "udev.h"

namespace mardiko {
namespace {

class LinuxAdapters : public AdapterSystem {
 public:
  DiscoveryError ListAdapters(const InterfaceClass& interfaceClass, std::vector<AdapterInfo>& adapters) override {
    adapters.clear();
    const UdevApi* api = Udev();
    if (api == nullptr) return DiscoveryError::SetupUnavailable;
    const std::string classText = InterfaceClassText(interfaceClass);
    const bool listed = ForEachTty(*api, [&](udev_device* tty, udev_device* usb, const char* node) {
      // udev matches property values exactly; the class is compared ignoring case.
      const char* value = api->property(tty, kInterfaceClassProperty);
      if (value == nullptr || strcasecmp(value, classText.c_str()) != 0) return;
      AdapterInfo adapter;
      adapter.path = node;
      if (usb != nullptr) {
        adapter.vendorId = UdevText(api->sysattr(usb, "idVendor"));
        adapter.productId = UdevText(api->sysattr(usb, "idProduct"));
        adapter.serial = UdevText(api->sysattr(usb, "serial"));
      }
      adapters.push_back(std::move(adapter));
    });
    if (!listed) return DiscoveryError::ListUnavailable;
    // By node, so the order is the same from one discovery to the next.
    std::sort(adapters.begin(), adapters.end(),
              [](const AdapterInfo& a, const AdapterInfo& b) { return a.path < b.path; });
    return DiscoveryError::None;
  }

  PortOpening Open(const std::string& path, ShareMode mode) override { return OpenSerialPort(path, mode); }
};

}  // namespace

AdapterSystem& SystemAdapters() {
  static LinuxAdapters adapters;
  return adapters;
}

}  // namespace mardiko
