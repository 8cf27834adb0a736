#pragma once

#include <optional>
#include <string>
#include <vector>

// The serial ports that have a USB device above them, for telling a user which
// adapter is where and why it can't be opened. Looks at the ports only; opens
// nothing for writing and changes no setting.
struct UsbSerialDevice {
  std::string node;       // /dev/ttyACM0, COM5
  std::string vendorId;   // four hex digits, as the device reports them
  std::string productId;  // four hex digits
  std::string serial;     // empty when the device has none
  bool carriesInterfaceClass = false;
};

// Sorted by node. False when the system's device database can't be asked (on
// Linux: libudev, loaded at run time, is missing); devices is then empty.
bool ListUsbSerialDevices(const std::string& interfaceClassText, std::vector<UsbSerialDevice>& devices);

struct PortAccessProbe {
  bool mayOpen = false;      // this user has read and write permission
  std::optional<bool> busy;  // another program holds the port; unknown when not openable
};

// Opens the port without taking it (a shared lock, dropped at once) to learn
// whether another program holds it.
PortAccessProbe ProbePortAccess(const std::string& node);
