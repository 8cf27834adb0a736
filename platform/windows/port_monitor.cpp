// Ports coming and going on Windows. The configuration manager calls a console
// program back on a thread of its own when a device interface arrives or goes
// (CM_Register_Notification, Windows 8 and later): registered for the COM port
// interfaces and for the adapters' own class, the monitor looks at the list when
// told. Where registration fails (Windows 7; Wine, whose cfgmgr32 lacks it) the
// list is looked at four times a second instead.
#include "platform/port_monitor.h"

#include <windows.h>
// clang-format off: cfgmgr32.h needs windows.h first
#include <cfgmgr32.h>
// clang-format on

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "port_watching.h"
#include "setup_api.h"

namespace mardiko {

namespace {

constexpr auto kLookEvery = std::chrono::milliseconds(250);

// The names of the present serial ports, as ListSerialDevices gives them (the
// adapters among them); false when the device database can't be asked.
bool LookAtPorts(const InterfaceClass& interfaceClass, std::set<std::string>& nodes) {
  std::vector<SerialDevice> devices;
  if (ListSerialDevices(interfaceClass, devices) != DiscoveryError::None) return false;
  nodes.clear();
  for (const SerialDevice& device : devices) nodes.insert(device.path);
  return true;
}

// The entry points are not in mingw's cfgmgr32.h, and Windows 7 lacks them.
using RegisterFunction = CONFIGRET(WINAPI*)(PCM_NOTIFY_FILTER, PVOID, PCM_NOTIFY_CALLBACK, PHCMNOTIFICATION);
using UnregisterFunction = CONFIGRET(WINAPI*)(HCMNOTIFICATION);

// Registered notifications that set an event; Usable() false where the system has none.
class DeviceNotifications {
 public:
  explicit DeviceNotifications(const InterfaceClass& adapters)
      : module_(LoadLibraryA("cfgmgr32.dll")), event_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {
    if (module_ == nullptr || event_ == nullptr) return;
    const auto registerFor = EntryPoint<RegisterFunction>(module_, "CM_Register_Notification");
    unregister_ = EntryPoint<UnregisterFunction>(module_, "CM_Unregister_Notification");
    if (registerFor == nullptr || unregister_ == nullptr) return;
    const GUID classes[2] = {kComPortClass, GuidOf(adapters)};
    for (int i = 0; i < 2; ++i) {
      CM_NOTIFY_FILTER filter{};
      filter.cbSize = sizeof filter;
      filter.FilterType = CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE;
      filter.u.DeviceInterface.ClassGuid = classes[i];
      if (registerFor(&filter, this, &DeviceNotifications::OnNotification, &handles_[i]) != CR_SUCCESS) return;
    }
    usable_ = true;
  }
  ~DeviceNotifications() {
    // Unregistering waits for callbacks under way, so none runs on a freed object.
    for (HCMNOTIFICATION handle : handles_) {
      if (handle != nullptr) unregister_(handle);
    }
    if (event_ != nullptr) CloseHandle(event_);
    if (module_ != nullptr) FreeLibrary(module_);
  }
  DeviceNotifications(const DeviceNotifications&) = delete;
  DeviceNotifications& operator=(const DeviceNotifications&) = delete;

  bool Usable() const { return usable_; }
  // True when a notification came within ms milliseconds.
  bool Await(int ms) const { return WaitForSingleObject(event_, static_cast<DWORD>(ms)) == WAIT_OBJECT_0; }

 private:
  static DWORD CALLBACK OnNotification(HCMNOTIFICATION /*handle*/, PVOID context, CM_NOTIFY_ACTION action,
                                       PCM_NOTIFY_EVENT_DATA /*data*/, DWORD /*size*/) {
    if (action == CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL || action == CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL) {
      SetEvent(static_cast<DeviceNotifications*>(context)->event_);
    }
    return ERROR_SUCCESS;
  }

  HMODULE module_;
  HANDLE event_;
  UnregisterFunction unregister_ = nullptr;
  HCMNOTIFICATION handles_[2] = {nullptr, nullptr};
  bool usable_ = false;
};

class WindowsPortMonitor : public PortMonitor {
 public:
  WindowsPortMonitor(const InterfaceClass& adapters, std::set<std::string> nodes)
      : adapterClass_(adapters),
        notifications_(adapters),
        watching_([this](std::set<std::string>& now) { return LookAtPorts(adapterClass_, now); },
                  [this](int ms) { return AwaitNews(ms); }, std::move(nodes)),
        lastLook_(std::chrono::steady_clock::now()) {}

  bool Wait(int timeoutMs, std::vector<PortChange>& changes) override { return watching_.Wait(timeoutMs, changes); }

 private:
  bool AwaitNews(int ms) {
    if (notifications_.Usable()) return notifications_.Await(ms);
    // No notifications: the next look is news, when it falls within ms.
    const auto now = std::chrono::steady_clock::now();
    const auto next = lastLook_ + kLookEvery;
    if (next > now + std::chrono::milliseconds(ms)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      return false;
    }
    if (next > now) std::this_thread::sleep_until(next);
    lastLook_ = std::chrono::steady_clock::now();
    return true;
  }

  using Look = std::function<bool(std::set<std::string>&)>;
  using Await = std::function<bool(int)>;
  InterfaceClass adapterClass_;
  DeviceNotifications notifications_;
  PortWatching<Look, Await> watching_;
  std::chrono::steady_clock::time_point lastLook_;
};

}  // namespace

std::unique_ptr<PortMonitor> OpenPortMonitor(const InterfaceClass& adapters) {
  std::set<std::string> nodes;
  if (!LookAtPorts(adapters, nodes)) return nullptr;
  return std::make_unique<WindowsPortMonitor>(adapters, std::move(nodes));
}

}  // namespace mardiko
