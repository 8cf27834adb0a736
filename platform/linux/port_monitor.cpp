// Port changes from udev's monitor.
#include "platform/port_monitor.h"

#include <poll.h>

#include <cerrno>
#include <cstring>

#include "udev.h"

namespace mardiko {
namespace {

// Setup stops at the first step that fails and leaves fd_ at -1, which Ok() reports;
// OpenPortMonitor then drops the object, so a caller only gets a monitor that is already
// receiving.
class UdevPortMonitor : public PortMonitor {
 public:
  explicit UdevPortMonitor(const UdevApi& api)
      : api_(api), context_(api.newContext(), UdevRelease{&api}), monitor_(nullptr, UdevRelease{&api}) {
    if (!context_) return;
    monitor_.reset(api.monitorNew(context_.get(), "udev"));  // events after udev's rules have run
    if (!monitor_) return;
    // The filter goes in before receiving starts, so events of other subsystems don't fill the
    // queue.
    if (api.monitorMatchSubsystem(monitor_.get(), "tty", nullptr) < 0 || api.monitorEnable(monitor_.get()) < 0) return;
    fd_ = api.monitorFd(monitor_.get());
  }

  bool Ok() const { return fd_ >= 0; }

  // Appends to changes without clearing it. True with nothing added means a time-out, a signal or
  // only events of no interest; false means the wait itself failed.
  bool Wait(int timeoutMs, std::vector<PortChange>& changes) override {
    pollfd pfd{fd_, POLLIN, 0};
    const int ready = poll(&pfd, 1, timeoutMs);
    if (ready < 0) return errno == EINTR;  // a signal only ends the wait early
    if (ready == 0) return true;
    if ((pfd.revents & (POLLERR | POLLNVAL)) != 0) return false;
    // Everything that is queued, without waiting again.
    for (;;) {
      // A zero time-out asks whether another event is queued, so the loop ends on an empty queue
      // instead of blocking in the receive. Three queued events come back from one call, in order.
      pollfd more{fd_, POLLIN, 0};
      if (poll(&more, 1, 0) <= 0) break;
      const UdevPtr<udev_device> device(api_.monitorReceive(monitor_.get()), UdevRelease{&api_});
      if (!device) break;
      const char* action = api_.action(device.get());
      const char* node = api_.devnode(device.get());
      // Other actions, such as "change", and devices without a node are taken off the queue and
      // dropped.
      if (action != nullptr && node != nullptr) {
        if (std::strcmp(action, "add") == 0) changes.push_back({true, node});
        if (std::strcmp(action, "remove") == 0) changes.push_back({false, node});
      }
    }
    return true;
  }

 private:
  const UdevApi& api_;
  UdevPtr<udev> context_;
  // Declared after the context, so it goes first.
  UdevPtr<udev_monitor> monitor_;
  // Borrowed from monitor_, so it isn't closed here.
  int fd_ = -1;
};

}  // namespace

std::unique_ptr<PortMonitor> OpenPortMonitor(const InterfaceClass& /*adapters*/) {
  // udev tells of every tty; the adapters' ports are among them.
  const UdevApi* api = Udev();
  if (api == nullptr) return nullptr;
  auto monitor = std::make_unique<UdevPortMonitor>(*api);
  if (!monitor->Ok()) return nullptr;
  return monitor;
}

}  // namespace mardiko
