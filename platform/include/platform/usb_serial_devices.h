#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/port_holder_lookup.h"

namespace mardiko {

// The serial ports that have a USB device above them, and any other that is
// marked with the adapters' interface class (discovery finds those too), for
// telling a user which adapter is where and why it can't be opened. Looks at the
// ports only; opens nothing for writing and changes no setting.
struct UsbSerialDevice {
  std::string node;       // /dev/ttyACM0, COM5
  std::string vendorId;   // four hex digits, as the device reports them; empty without a USB device
  std::string productId;  // four hex digits; empty without a USB device
  std::string serial;     // empty when the device has none
  bool carriesInterfaceClass = false;
  bool hasUsbDevice = true;  // false for a marked port with no USB device above it
  // The path by which discovery names the adapters' interface on this port's device,
  // where that is not the node (Windows: the interface's device path); else empty.
  std::string interfacePath;
};

// Sorted by node. False when the system's device database can't be asked (on
// Linux: libudev, loaded at run time, is missing); devices is then empty.
bool ListUsbSerialDevices(const std::string& interfaceClassText, std::vector<UsbSerialDevice>& devices);

struct PortAccessProbe {
  bool present = true;       // false: listed, but no such port is there (its device is gone)
  bool mayOpen = false;      // this user has read and write permission
  std::optional<bool> busy;  // another program holds the port; unknown when not openable
  PortHolder holder;         // who holds it, as far as the system tells
};

// For telling the user: what to do about a port this user may not open, and the
// name of the system's device database (each system's own words).
extern const char* const kPortPermissionHint;
extern const char* const kDeviceDatabaseName;

// Looks for another program that has the port open or a lock file that names it,
// and opens the port without taking it (a shared lock, dropped at once) to learn
// whether another program holds it.
PortAccessProbe ProbePortAccess(const std::string& node);

}  // namespace mardiko
