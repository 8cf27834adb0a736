#pragma once

#include <optional>
#include <string>

#include "platform/port_holder_lookup.h"

namespace mardiko {

// What `ports` tells of each port: whether this user may open it and who holds
// it. Looks only; opens nothing for writing and changes no setting.
struct PortAccessProbe {
  bool present = true;       // false: listed, but no such port is there (its device is gone)
  bool mayOpen = false;      // this user has read and write permission
  std::optional<bool> busy;  // another program holds the port; unknown when not openable
  PortHolder holder;         // who holds it, as far as the system tells
};

// For telling the user: what to do about a port this user may not open, and the
// name of the system's device database (each system's own words).
extern const char* const kPortPermissionHint;
extern const char* const kDeviceDatabaseName;

// Whether this user may open the port and whether another program holds it: on
// Linux from the programs that have it open, the lock files that name it and a
// shared lock dropped at once; on Windows from an open dropped at once.
PortAccessProbe ProbePortAccess(const std::string& node);

}  // namespace mardiko
