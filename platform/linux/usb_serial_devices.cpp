// USB serial ports, and those marked as the adapters', through udev.
#include "platform/usb_serial_devices.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "opener_census.h"
#include "port_holders.h"
#include "udev.h"

namespace mardiko {

// Lists the serial ports worth offering and probes whether one of them can be opened. The list
// comes from udev and includes USB ttys as well as ttys marked with the wanted interface class;
// the probe opens the node briefly and looks for a holder, then for a lock.
bool ListUsbSerialDevices(const std::string& interfaceClassText, std::vector<UsbSerialDevice>& devices) {
  devices.clear();
  const UdevApi* api = Udev();
  if (api == nullptr) return false;
  const bool listed = ForEachTty(*api, [&](udev_device* tty, udev_device* usb, const char* node) {
    const char* value = api->property(tty, kInterfaceClassProperty);
    const bool marked = value != nullptr && strcasecmp(value, interfaceClassText.c_str()) == 0;
    // A marked tty stays even without a USB parent; its ids are then left unset.
    if (usb == nullptr && !marked) return;
    UsbSerialDevice device;
    device.node = node;
    if (usb != nullptr) {
      device.vendorId = UdevText(api->sysattr(usb, "idVendor"));
      device.productId = UdevText(api->sysattr(usb, "idProduct"));
      device.serial = UdevText(api->sysattr(usb, "serial"));
    }
    device.hasUsbDevice = usb != nullptr;
    device.carriesInterfaceClass = marked;
    devices.push_back(std::move(device));
  });
  // Plain text order: ttyUSB10 comes before ttyUSB2.
  std::sort(devices.begin(), devices.end(),
            [](const UsbSerialDevice& a, const UsbSerialDevice& b) { return a.node < b.node; });
  return listed;
}

PortAccessProbe ProbePortAccess(const std::string& node) {
  PortAccessProbe probe;
  probe.mayOpen = access(node.c_str(), R_OK | W_OK) == 0;
  if (!probe.mayOpen) {
    // Only ENOENT counts as absent; a node we lack the rights for is still present.
    probe.present = errno != ENOENT;
    return probe;
  }
  // No termios call and no exclusive lock: a holder is not disturbed.
  const int fd = OpenDeviceNode(node, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EBUSY) probe.busy = true;  // held with TIOCEXCL
    // access judges by the real user id, open by the effective one, so open can still refuse.
    if (errno == EACCES || errno == EPERM) probe.mayOpen = false;
    return probe;
  }
  if (const std::optional<PortHolder> holder = FindPortHolder(node, fd)) {
    probe.busy = true;
    probe.holder = *holder;
  } else if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
    // A shared lock gets along with other shared ones and fails only against an exclusive one,
    // such as CreateFileA takes when no sharing is asked.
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

}  // namespace mardiko
