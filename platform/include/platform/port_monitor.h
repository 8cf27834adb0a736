#pragma once

#include <memory>
#include <string>
#include <vector>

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

// Null when this system can't watch for ports (on Linux: libudev, loaded at run
// time, is missing or refuses a monitor; on Windows: the device-setup services
// can't be asked). On Windows the ports are looked at four times a second.
std::unique_ptr<PortMonitor> OpenPortMonitor();

}  // namespace mardiko
