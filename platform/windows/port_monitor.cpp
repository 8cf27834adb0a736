// Windows tells a window of device changes, not a console program: the USB serial
// ports are looked at a few times a second instead, and a change is what differs
// from the look before. The watch lists the adapters again on each added port.
#include "platform/port_monitor.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <set>
#include <string>

#include "platform/usb_serial_devices.h"

namespace mardiko {

namespace {

constexpr auto kLookEvery = std::chrono::milliseconds(250);

// The nodes of the present USB serial ports; false when the device database can't be asked.
bool LookAtPorts(std::set<std::string>& nodes) {
  std::vector<UsbSerialDevice> devices;
  if (!ListUsbSerialDevices("", devices)) return false;
  nodes.clear();
  for (const UsbSerialDevice& device : devices) nodes.insert(device.node);
  return true;
}

class PollingPortMonitor : public PortMonitor {
 public:
  explicit PollingPortMonitor(std::set<std::string> nodes)
      : seen_(std::move(nodes)), lastLook_(std::chrono::steady_clock::now()) {}

  bool Wait(int timeoutMs, std::vector<PortChange>& changes) override {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      if (now - lastLook_ >= kLookEvery) {
        std::set<std::string> nodes;
        if (!LookAtPorts(nodes)) return false;
        lastLook_ = now;
        std::vector<std::string> added;
        std::vector<std::string> removed;
        std::set_difference(nodes.begin(), nodes.end(), seen_.begin(), seen_.end(), std::back_inserter(added));
        std::set_difference(seen_.begin(), seen_.end(), nodes.begin(), nodes.end(), std::back_inserter(removed));
        for (const std::string& node : removed) changes.push_back(PortChange{false, node});
        for (const std::string& node : added) changes.push_back(PortChange{true, node});
        seen_ = std::move(nodes);
        if (!changes.empty()) return true;
      }
      if (now >= deadline) return true;
      const auto next = std::min(deadline, lastLook_ + kLookEvery);
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
      Sleep(static_cast<DWORD>(std::max<long long>(wait, 1)));
    }
  }

 private:
  std::set<std::string> seen_;
  std::chrono::steady_clock::time_point lastLook_;
};

}  // namespace

std::unique_ptr<PortMonitor> OpenPortMonitor() {
  std::set<std::string> nodes;
  if (!LookAtPorts(nodes)) return nullptr;
  return std::make_unique<PollingPortMonitor>(std::move(nodes));
}

}  // namespace mardiko
