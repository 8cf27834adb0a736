// Other holders of a port: Windows tells neither who has a COM port open nor
// keeps lock files for it.
#include "platform/port_holder_lookup.h"

namespace mardiko {

std::optional<PortHolder> FindPortHolding(const std::string& /*path*/) {
  return std::nullopt;
}

OtherOpener FindOtherOpener(const std::string& /*path*/, PortHolder* /*holder*/) {
  return OtherOpener::Unknown;
}

}  // namespace mardiko
