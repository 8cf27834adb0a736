// Other holders of a port, looked for by path: /proc and the lock files.
#include "platform/port_watch.h"

#include "port_holders.h"

namespace mardiko {

namespace {

PortHolding Holding(const PortHolder& holder) {
  return PortHolding{holder.program, static_cast<int>(holder.pid), holder.lockFile};
}

}  // namespace

std::optional<PortHolding> FindPortHolding(const std::string& path) {
  if (const std::optional<PortHolder> opener = OtherProcessWithPortOpen(path)) return Holding(*opener);
  if (const std::optional<PortHolder> lock = LockFileHolder(path)) return Holding(*lock);
  return std::nullopt;
}

OtherOpener FindOtherOpener(const std::string& path, PortHolding* holder) {
  const std::optional<PortHolder> opener = OtherProcessWithPortOpen(path);
  if (!opener) return OtherOpener::None;
  if (holder != nullptr) *holder = Holding(*opener);
  return OtherOpener::Found;
}

}  // namespace mardiko
