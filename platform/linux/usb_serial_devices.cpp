// USB serial ports through libudev, loaded at run time so that the programs start
// on a system without it; only listing needs it.
#include "platform/usb_serial_devices.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <libudev.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/udev_interface_class.h"
#include "port_holders.h"

namespace {

// The few libudev entry points used here, resolved from the loaded library.
struct Udev {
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
};

class UdevLibrary {
 public:
  UdevLibrary() {
    handle_ = dlopen("libudev.so.1", RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) handle_ = dlopen("libudev.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) return;
    ok_ = Bind(api_.newContext, "udev_new") && Bind(api_.unref, "udev_unref") &&
          Bind(api_.enumerateNew, "udev_enumerate_new") && Bind(api_.enumerateUnref, "udev_enumerate_unref") &&
          Bind(api_.matchSubsystem, "udev_enumerate_add_match_subsystem") &&
          Bind(api_.scan, "udev_enumerate_scan_devices") && Bind(api_.listEntry, "udev_enumerate_get_list_entry") &&
          Bind(api_.nextEntry, "udev_list_entry_get_next") && Bind(api_.entryName, "udev_list_entry_get_name") &&
          Bind(api_.deviceFromSyspath, "udev_device_new_from_syspath") && Bind(api_.deviceUnref, "udev_device_unref") &&
          Bind(api_.devnode, "udev_device_get_devnode") && Bind(api_.property, "udev_device_get_property_value") &&
          Bind(api_.parentOfType, "udev_device_get_parent_with_subsystem_devtype") &&
          Bind(api_.sysattr, "udev_device_get_sysattr_value");
  }
  ~UdevLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  UdevLibrary(const UdevLibrary&) = delete;
  UdevLibrary& operator=(const UdevLibrary&) = delete;
  bool Ok() const { return ok_; }
  const Udev& Api() const { return api_; }

 private:
  template <typename F>
  bool Bind(F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(handle_, name));
    return f != nullptr;
  }
  void* handle_ = nullptr;
  bool ok_ = false;
  Udev api_;
};

std::string Text(const char* value) {
  return value != nullptr ? value : "";
}

}  // namespace

bool ListUsbSerialDevices(const std::string& interfaceClassText, std::vector<UsbSerialDevice>& devices) {
  devices.clear();
  const UdevLibrary library;
  if (!library.Ok()) return false;
  const Udev& u = library.Api();

  udev* context = u.newContext();
  if (context == nullptr) return false;
  udev_enumerate* enumerate = u.enumerateNew(context);
  const bool scanned = enumerate != nullptr && u.matchSubsystem(enumerate, "tty") >= 0 && u.scan(enumerate) >= 0;
  if (scanned) {
    for (udev_list_entry* entry = u.listEntry(enumerate); entry != nullptr; entry = u.nextEntry(entry)) {
      udev_device* tty = u.deviceFromSyspath(context, u.entryName(entry));
      if (tty == nullptr) continue;
      // The parent belongs to the tty and goes with it.
      udev_device* usb = u.parentOfType(tty, "usb", "usb_device");
      const char* node = u.devnode(tty);
      const char* value = u.property(tty, kInterfaceClassProperty);
      const bool marked = value != nullptr && strcasecmp(value, interfaceClassText.c_str()) == 0;
      if ((usb != nullptr || marked) && node != nullptr) {
        UsbSerialDevice device;
        device.node = node;
        if (usb != nullptr) {
          device.vendorId = Text(u.sysattr(usb, "idVendor"));
          device.productId = Text(u.sysattr(usb, "idProduct"));
          device.serial = Text(u.sysattr(usb, "serial"));
        }
        device.hasUsbDevice = usb != nullptr;
        device.carriesInterfaceClass = marked;
        devices.push_back(std::move(device));
      }
      u.deviceUnref(tty);
    }
  }
  if (enumerate != nullptr) u.enumerateUnref(enumerate);
  u.unref(context);
  std::sort(devices.begin(), devices.end(),
            [](const UsbSerialDevice& a, const UsbSerialDevice& b) { return a.node < b.node; });
  return scanned;
}

PortAccessProbe ProbePortAccess(const std::string& node) {
  PortAccessProbe probe;
  probe.mayOpen = access(node.c_str(), R_OK | W_OK) == 0;
  if (!probe.mayOpen) return probe;
  // No termios call and no exclusive lock: a holder is not disturbed.
  const int fd = open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EBUSY) probe.busy = true;  // held with TIOCEXCL
    if (errno == EACCES || errno == EPERM) probe.mayOpen = false;
    return probe;
  }
  if (const std::optional<PortHolder> holder = FindPortHolder(node, fd)) {
    probe.busy = true;
    probe.holderProgram = holder->program;
    probe.holderPid = holder->pid;
    probe.holderLockFile = holder->lockFile;
  } else if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
    probe.busy = false;
    flock(fd, LOCK_UN);
  } else if (errno == EWOULDBLOCK) {
    probe.busy = true;
  }
  close(fd);
  return probe;
}

const char* const kPortPermissionHint = "install the udev rules or join the dialout group";
const char* const kDeviceDatabaseName = "libudev";
