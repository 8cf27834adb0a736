// Port changes from udev's monitor, through libudev loaded at run time.
#include "platform/port_monitor.h"

#include <dlfcn.h>
#include <libudev.h>
#include <poll.h>

#include <cerrno>
#include <cstring>

namespace {

class UdevPortMonitor : public PortMonitor {
 public:
  UdevPortMonitor() {
    library_ = dlopen("libudev.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) library_ = dlopen("libudev.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) return;
    if (!(Bind(new_, "udev_new") && Bind(unref_, "udev_unref") && Bind(monitorNew_, "udev_monitor_new_from_netlink") &&
          Bind(monitorUnref_, "udev_monitor_unref") &&
          Bind(matchSubsystem_, "udev_monitor_filter_add_match_subsystem_devtype") &&
          Bind(enable_, "udev_monitor_enable_receiving") && Bind(getFd_, "udev_monitor_get_fd") &&
          Bind(receive_, "udev_monitor_receive_device") && Bind(action_, "udev_device_get_action") &&
          Bind(devnode_, "udev_device_get_devnode") && Bind(deviceUnref_, "udev_device_unref"))) {
      return;
    }
    context_ = new_();
    if (context_ == nullptr) return;
    monitor_ = monitorNew_(context_, "udev");  // events after udev's rules have run
    if (monitor_ == nullptr) return;
    if (matchSubsystem_(monitor_, "tty", nullptr) < 0 || enable_(monitor_) < 0) return;
    fd_ = getFd_(monitor_);
  }
  ~UdevPortMonitor() override {
    if (monitor_ != nullptr) monitorUnref_(monitor_);
    if (context_ != nullptr) unref_(context_);
    if (library_ != nullptr) dlclose(library_);
  }
  UdevPortMonitor(const UdevPortMonitor&) = delete;
  UdevPortMonitor& operator=(const UdevPortMonitor&) = delete;

  bool Ok() const { return fd_ >= 0; }

  bool Wait(int timeoutMs, std::vector<PortChange>& changes) override {
    pollfd pfd{fd_, POLLIN, 0};
    const int ready = poll(&pfd, 1, timeoutMs);
    if (ready < 0) return errno == EINTR;  // a signal only ends the wait early
    if (ready == 0) return true;
    if ((pfd.revents & (POLLERR | POLLNVAL)) != 0) return false;
    // Everything that is queued, without waiting again.
    for (;;) {
      pollfd more{fd_, POLLIN, 0};
      if (poll(&more, 1, 0) <= 0) break;
      udev_device* device = receive_(monitor_);
      if (device == nullptr) break;
      const char* action = action_(device);
      const char* node = devnode_(device);
      if (action != nullptr && node != nullptr) {
        if (std::strcmp(action, "add") == 0) changes.push_back({true, node});
        if (std::strcmp(action, "remove") == 0) changes.push_back({false, node});
      }
      deviceUnref_(device);
    }
    return true;
  }

 private:
  template <typename F>
  bool Bind(F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(library_, name));
    return f != nullptr;
  }

  void* library_ = nullptr;
  udev* context_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  int fd_ = -1;
  decltype(&udev_new) new_ = nullptr;
  decltype(&udev_unref) unref_ = nullptr;
  decltype(&udev_monitor_new_from_netlink) monitorNew_ = nullptr;
  decltype(&udev_monitor_unref) monitorUnref_ = nullptr;
  decltype(&udev_monitor_filter_add_match_subsystem_devtype) matchSubsystem_ = nullptr;
  decltype(&udev_monitor_enable_receiving) enable_ = nullptr;
  decltype(&udev_monitor_get_fd) getFd_ = nullptr;
  decltype(&udev_monitor_receive_device) receive_ = nullptr;
  decltype(&udev_device_get_action) action_ = nullptr;
  decltype(&udev_device_get_devnode) devnode_ = nullptr;
  decltype(&udev_device_unref) deviceUnref_ = nullptr;
};

}  // namespace

std::unique_ptr<PortMonitor> OpenPortMonitor() {
  auto monitor = std::make_unique<UdevPortMonitor>();
  if (!monitor->Ok()) return nullptr;
  return monitor;
}
