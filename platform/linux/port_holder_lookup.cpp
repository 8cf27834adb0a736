// Other holders of a port, looked for by path: /proc and the lock files.
#include "platform/port_holder_lookup.h"

#include <utility>

#include "port_holders.h"

namespace mardiko {

std::optional<PortHolder> FindPortHolding(const std::string& path) {
  if (std::optional<PortHolder> opener = OtherProcessWithPortOpen(path)) return opener;
  return LockFileHolder(path);
}

OtherOpener FindOtherOpener(const std::string& path, PortHolder* holder) {
  std::optional<PortHolder> opener = OtherProcessWithPortOpen(path);
  if (!opener) return OtherOpener::None;
  if (holder != nullptr) *holder = std::move(*opener);
  return OtherOpener::Found;
}

}  // namespace mardiko
