// The system's adapters: the marked ports of the one walk, opened as any port is.
#include <vector>

#include "platform/adapters.h"

namespace mardiko {
namespace {

class SystemAdapterList : public AdapterSystem {
 public:
  DiscoveryError ListAdapters(const InterfaceClass& interfaceClass, std::vector<SerialDevice>& adapters) override {
    const DiscoveryError error = ListSerialDevices(interfaceClass, adapters);
    std::erase_if(adapters, [](const SerialDevice& d) { return !d.carriesInterfaceClass; });
    return error;
  }

  PortOpening Open(const std::string& path, ShareMode mode) override { return OpenSerialPort(path, mode); }
};

}  // namespace

AdapterSystem& SystemAdapters() {
  static SystemAdapterList adapters;
  return adapters;
}

}  // namespace mardiko
