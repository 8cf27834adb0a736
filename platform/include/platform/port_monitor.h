#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/adapters.h"

namespace mardiko {

// Tells when serial ports appear and disappear, for flashing adapters as they
// are plugged in. Only the change is told; what the port is, discovery says.
struct PortChange {
  bool added = false;  // false: removed
  std::string node;    // /dev/ttyACM0, COM5
};

class PortMonitor {
 public:
  virtual ~PortMonitor() = default;
  // Waits up to timeoutMs milliseconds for changes and appends them in the order
  // they came; true with none on time-out, false when the monitor has failed.
  virtual bool Wait(int timeoutMs, std::vector<PortChange>& changes) = 0;
};

// Watches the serial ports and the ports that offer the adapters' interface class
// (on Windows an adapter may offer that alone). Null when this system can't watch
// for ports (on Linux: libudev, loaded at run time, is missing or refuses a
// monitor; on Windows: the device-setup services can't be asked). On Windows the
// system tells of each change where it can (Windows 8 and later), else the ports
// are looked at four times a second.
std::unique_ptr<PortMonitor> OpenPortMonitor(const InterfaceClass& adapters);

}  // namespace mardiko
