#include "device/device_port.h"

#include <chrono>
#include <string>
#include <thread>

#include "device/messages.h"
#include "platform/message_box.h"

namespace mardiko {

const InterfaceClass GUID_DEVINTERFACE_VIRTUAL_UART = {
    0x6E21B4A7, 0x0C93, 0x4D5F, {0xA8, 0xE2, 0x73, 0xF1, 0x0B, 0x9C, 0x5D, 0x46}};

namespace {

// A device path that doesn't fit the 260-character buffer of the path
// (terminating zero included) is passed over, on every system alike.
constexpr std::size_t kMaxPath = 260;
constexpr std::chrono::milliseconds kWaitBeforeDiscovery{100};

// Reads: 500 ms between bytes, 100 ms per byte plus 2000 ms in all. Writes of
// 4 to 64 bytes: 10 ms per byte plus 1000 ms leaves room for a slow USB host
// while a stalled device still ends the write with a failure.
constexpr PortTimeouts kPortTimeouts{500, 100, 2000, 10, 1000};

constexpr std::uint32_t kLineRate = 0xFFFFFFFFu;  // what the adapter's driver expects; not a real rate

bool Fits(const SerialDevice& adapter) {
  return OpenPathOf(adapter).size() < kMaxPath;
}

}  // namespace

DevicePort::DevicePort(IMessageBox& box, AdapterSystem& system) : box_(box), system_(system) {}

DevicePort::~DevicePort() {
  CloseDevicePort();
}

int DevicePort::Fail(OpenError error, std::string_view message) {
  lastOpenError_ = error;
  box_.Show(message);
  CloseDevicePort();
  return 0;
}

int DevicePort::OpenDevicePort() {
  if (m_port.IsOpen()) CloseDevicePort();
  lastOpenError_ = OpenError::None;
  std::this_thread::sleep_for(kWaitBeforeDiscovery);

  SerialDevice found;
  if (!FindDeviceInterface(found)) {
    return lastOpenError_ == OpenError::SetupUnavailable ? Fail(OpenError::SetupUnavailable, kMsgSetupError)
                                                         : Fail(OpenError::NotFound, kMsgCannotOpenPort);
  }
  return OpenAndConfigure(found);
}

// The first interface in the system's order whose trial open succeeds wins; the
// trial port is closed again before the exclusive open of the same path.
bool DevicePort::FindDeviceInterface(SerialDevice& found) {
  std::vector<SerialDevice> adapters;
  const DiscoveryError error = system_.ListAdapters(GUID_DEVINTERFACE_VIRTUAL_UART, adapters);
  if (error == DiscoveryError::SetupUnavailable) lastOpenError_ = OpenError::SetupUnavailable;
  if (error != DiscoveryError::None) return false;
  for (const SerialDevice& adapter : adapters) {
    if (!Fits(adapter)) continue;
    if (system_.Open(OpenPathOf(adapter), ShareMode::Shared).error == OpenError::None) {
      found = adapter;
      return true;
    }
  }
  return false;
}

OpenError DevicePort::OpenPortPath(const std::string& path) {
  SerialDevice given;
  given.path = SerialPortPath(path);
  return OpenAdapter(given);
}

OpenError DevicePort::OpenAdapter(const SerialDevice& adapter) {
  if (m_port.IsOpen()) CloseDevicePort();
  lastOpenError_ = OpenError::None;
  OpenAndConfigure(adapter);
  return lastOpenError_;
}

int DevicePort::OpenAndConfigure(const SerialDevice& target) {
  const std::string& path = OpenPathOf(target);
  PortOpening opening = system_.Open(path, ShareMode::Exclusive);
  if (opening.error != OpenError::None && !opening.reason.empty()) {
    // A remote port names its host and why, in the same one message.
    return Fail(opening.error, std::string(kMsgCannotOpenPort) + " (" + path + ": " + opening.reason + ")");
  }
  if (opening.error != OpenError::None) return Fail(opening.error, kMsgCannotOpenPort);
  m_port = std::move(opening.port);
  opened_ = target;
  return ConfigurePort();
}

int DevicePort::ConfigurePort() {
  m_port.SetTimeouts(kPortTimeouts);  // not examined: a failure doesn't stop the open
  if (!m_port.ReadLineSettings()) return Fail(OpenError::GetCommStateFailed, kMsgGetCommStateError);
  if (!m_port.SetLineRate(kLineRate)) return Fail(OpenError::SetCommStateFailed, kMsgSetCommStateError);
  return 1;
}

OpenError DevicePort::ListAdapters(std::vector<SerialDevice>& adapters) {
  adapters.clear();
  if (m_port.IsOpen()) CloseDevicePort();
  lastOpenError_ = OpenError::None;
  std::vector<SerialDevice> listed;
  switch (system_.ListAdapters(GUID_DEVINTERFACE_VIRTUAL_UART, listed)) {
    case DiscoveryError::SetupUnavailable:
      lastOpenError_ = OpenError::SetupUnavailable;
      box_.Show(kMsgSetupError);
      return lastOpenError_;
    case DiscoveryError::ListUnavailable:
      lastOpenError_ = OpenError::NotFound;
      return lastOpenError_;
    case DiscoveryError::None:
      break;
  }
  for (SerialDevice& adapter : listed) {
    if (Fits(adapter)) adapters.push_back(std::move(adapter));
  }
  return lastOpenError_;
}

void DevicePort::CloseDevicePort() {
  m_port.Close();
  opened_ = SerialDevice{};
}

}  // namespace mardiko
