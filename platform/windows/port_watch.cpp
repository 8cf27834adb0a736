// Other holders of a port: Windows tells neither who has a COM port open nor
// keeps lock files for it.
#include "platform/port_watch.h"

namespace mardiko {

std::optional<PortHolding> FindPortHolding(const std::string& /*path*/) {
  return std::nullopt;
}

OtherOpener FindOtherOpener(const std::string& /*path*/, PortHolding* /*holder*/) {
  return OtherOpener::Unknown;
}

}  // namespace mardiko
