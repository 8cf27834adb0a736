// No watch for ports on Windows yet: `flash --watch` says so and ends.
#include "platform/port_monitor.h"

std::unique_ptr<PortMonitor> OpenPortMonitor() {
  return nullptr;
}
