// libudev, loaded at run time so that the programs start on a system without it:
// only discovery, the port list and the watch need it. The one place that
// knows its entry points.
#pragma once

#include <libudev.h>

#include <memory>
#include <string>

namespace mardiko {

struct UdevApi {
  decltype(&udev_new) newContext = nullptr;
  decltype(&udev_unref) unref = nullptr;
  decltype(&udev_enumerate_new) enumerateNew = nullptr;
  decltype(&udev_enumerate_unref) enumerateUnref = nullptr;
  decltype(&udev_enumerate_add_match_subsystem) matchSubsystem = nullptr;
  decltype(&udev_enumerate_scan_devices) scan = nullptr;
  decltype(&udev_enumerate_get_list_entry) listEntry = nullptr;
  decltype(&udev_list_entry_get_next) nextEntry = nullptr;
  decltype(&udev_list_entry_get_name) entryName = nullptr;
  decltype(&udev_device_new_from_syspath) deviceFromSyspath = nullptr;
  decltype(&udev_device_unref) deviceUnref = nullptr;
  decltype(&udev_device_get_devnode) devnode = nullptr;
  decltype(&udev_device_get_property_value) property = nullptr;
  decltype(&udev_device_get_parent_with_subsystem_devtype) parentOfType = nullptr;
  decltype(&udev_device_get_sysattr_value) sysattr = nullptr;
  decltype(&udev_device_get_action) action = nullptr;
  decltype(&udev_monitor_new_from_netlink) monitorNew = nullptr;
  decltype(&udev_monitor_unref) monitorUnref = nullptr;
  decltype(&udev_monitor_filter_add_match_subsystem_devtype) monitorMatchSubsystem = nullptr;
  decltype(&udev_monitor_enable_receiving) monitorEnable = nullptr;
  decltype(&udev_monitor_get_fd) monitorFd = nullptr;
  decltype(&udev_monitor_receive_device) monitorReceive = nullptr;
};

// The loaded library's entry points, or null when libudev is missing or lacks
// one of them. Loaded once, kept until the process ends.
const UdevApi* Udev();

// The udev property that marks a tty as an interface of a class; its value is the
// class in registry form (InterfaceClassText). The udev rules set it.
inline constexpr const char* kInterfaceClassProperty = "MARDIKO_INTERFACE_CLASS";

// A udev context and the devices taken from it, released on every path.
struct UdevRelease {
  const UdevApi* api;
  void operator()(udev* u) const { api->unref(u); }
  void operator()(udev_enumerate* e) const { api->enumerateUnref(e); }
  void operator()(udev_device* d) const { api->deviceUnref(d); }
  void operator()(udev_monitor* m) const { api->monitorUnref(m); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevRelease>;

// The tty devices of the system, each with its node and its USB device (if any)
// handed to visit(tty, usb, node); false when udev can't be asked.
template <typename Visit>
bool ForEachTty(const UdevApi& api, Visit&& visit) {
  const UdevPtr<udev> context(api.newContext(), UdevRelease{&api});
  if (!context) return false;
  const UdevPtr<udev_enumerate> enumerate(api.enumerateNew(context.get()), UdevRelease{&api});
  if (!enumerate || api.matchSubsystem(enumerate.get(), "tty") < 0 || api.scan(enumerate.get()) < 0) return false;
  for (udev_list_entry* entry = api.listEntry(enumerate.get()); entry != nullptr; entry = api.nextEntry(entry)) {
    const UdevPtr<udev_device> tty(api.deviceFromSyspath(context.get(), api.entryName(entry)), UdevRelease{&api});
    if (!tty) continue;  // gone since the scan
    const char* node = api.devnode(tty.get());
    if (node == nullptr) continue;
    // The parent belongs to the tty and goes with it.
    udev_device* usb = api.parentOfType(tty.get(), "usb", "usb_device");
    visit(tty.get(), usb, node);
  }
  return true;
}

inline std::string UdevText(const char* value) {
  return value != nullptr ? value : "";
}

}  // namespace mardiko
