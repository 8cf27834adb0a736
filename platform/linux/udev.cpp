/*
 * Loads libudev with dlopen and fills a table of its functions, which the rest of the program
 * calls through pointers instead of linking to the library. The first call of Udev() constructs
 * the one UdevLibrary; later calls return the same result, so a failed load isn't tried again. The
 * table is handed out complete or not at all, which spares callers a null test on each entry.
 */
#include "udev.h"

#include <dlfcn.h>

namespace mardiko {
namespace {

class UdevLibrary {
 public:
  UdevLibrary() {
    handle_ = dlopen("libudev.so.1", RTLD_NOW | RTLD_LOCAL);
    // The older library name is tried only when the newer one can't be loaded.
    if (handle_ == nullptr) handle_ = dlopen("libudev.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) return;
    UdevApi& a = api_;
    // The chain stops at the first name not found, leaving ok_ false and the later entries null.
    ok_ = Bind(a.newContext, "udev_new") && Bind(a.unref, "udev_unref") && Bind(a.enumerateNew, "udev_enumerate_new") &&
          Bind(a.enumerateUnref, "udev_enumerate_unref") &&
          Bind(a.matchSubsystem, "udev_enumerate_add_match_subsystem") && Bind(a.scan, "udev_enumerate_scan_devices") &&
          Bind(a.listEntry, "udev_enumerate_get_list_entry") && Bind(a.nextEntry, "udev_list_entry_get_next") &&
          Bind(a.entryName, "udev_list_entry_get_name") && Bind(a.deviceFromSyspath, "udev_device_new_from_syspath") &&
          Bind(a.deviceUnref, "udev_device_unref") && Bind(a.devnode, "udev_device_get_devnode") &&
          Bind(a.property, "udev_device_get_property_value") &&
          Bind(a.parentOfType, "udev_device_get_parent_with_subsystem_devtype") &&
          Bind(a.sysattr, "udev_device_get_sysattr_value") && Bind(a.action, "udev_device_get_action") &&
          Bind(a.monitorNew, "udev_monitor_new_from_netlink") && Bind(a.monitorUnref, "udev_monitor_unref") &&
          Bind(a.monitorMatchSubsystem, "udev_monitor_filter_add_match_subsystem_devtype") &&
          Bind(a.monitorEnable, "udev_monitor_enable_receiving") && Bind(a.monitorFd, "udev_monitor_get_fd") &&
          Bind(a.monitorReceive, "udev_monitor_receive_device");
  }
  // Never unloaded: its entry points are handed out for the process's life.
  UdevLibrary(const UdevLibrary&) = delete;
  UdevLibrary& operator=(const UdevLibrary&) = delete;

  const UdevApi* Api() const { return ok_ ? &api_ : nullptr; }

 private:
  template <typename F>
  bool Bind(F& f, const char* name) {
    // F is deduced from the table's field, so the pointer gets the signature declared in
    // libudev.h.
    f = reinterpret_cast<F>(dlsym(handle_, name));
    return f != nullptr;
  }
  void* handle_ = nullptr;
  bool ok_ = false;
  UdevApi api_;
};

}  // namespace

const UdevApi* Udev() {
  // Initialisation of a local static is thread-safe, so concurrent first calls load the library
  // once.
  static const UdevLibrary library;
  return library.Api();
}

}  // namespace mardiko
