/*
 * Asks udev for the tty devices that carry the interface-class property, then opens each one found
 * to compare its value and take its node. The scan yields only sysfs paths, hence the second step.
 */
#include "interface_list.h"

#include <libudev.h>
#include <strings.h>

#include <algorithm>
#include <memory>

#include "platform/udev_interface_class.h"

namespace {

// One deleter for the three udev types; the pointer's type picks the overload.
struct UdevUnref {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};

}  // namespace

bool ListInterfacePaths(const std::string& classText, std::vector<std::string>& paths) {
  // Cleared first, so a failure never leaves old paths behind. True with an empty list means that
  // udev answered and nothing matched.
  paths.clear();
  const std::unique_ptr<udev, UdevUnref> context(udev_new());
  if (!context) return false;
  const std::unique_ptr<udev_enumerate, UdevUnref> enumerate(udev_enumerate_new(context.get()));
  if (!enumerate) return false;
  // udev matches property values exactly; the class is compared below, ignoring case.
  if (udev_enumerate_add_match_subsystem(enumerate.get(), "tty") < 0 ||
      udev_enumerate_add_match_property(enumerate.get(), kInterfaceClassProperty, "*") < 0 ||
      udev_enumerate_scan_devices(enumerate.get()) < 0) {
    return false;
  }
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
    const std::unique_ptr<udev_device, UdevUnref> device(
        udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
    if (!device) continue;  // gone since the scan
    // Both strings belong to device and go with it at the end of this pass; paths keeps its own
    // copy.
    const char* value = udev_device_get_property_value(device.get(), kInterfaceClassProperty);
    const char* node = udev_device_get_devnode(device.get());
    if (value == nullptr || node == nullptr || strcasecmp(value, classText.c_str()) != 0) continue;
    paths.emplace_back(node);
  }
  // Plain string order, not numeric: /dev/ttyACM10 comes before /dev/ttyACM2.
  std::sort(paths.begin(), paths.end());
  return true;
}
