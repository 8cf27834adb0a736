// Whether a COM port opens, and why not, for `ports`.
#include "platform/port_access.h"

#include <windows.h>

namespace mardiko {

PortAccessProbe ProbePortAccess(const std::string& node) {
  PortAccessProbe probe;
  const std::string path = node.rfind("\\\\", 0) == 0 ? node : "\\\\.\\" + node;
  // A COM port opens for one program at a time: an open that succeeds is dropped at
  // once, one that is refused with "access denied" means another program holds it.
  const HANDLE port = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (port != INVALID_HANDLE_VALUE) {
    CloseHandle(port);
    probe.mayOpen = true;
    probe.busy = false;
  } else if (const DWORD error = GetLastError(); error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
    probe.mayOpen = true;
    probe.busy = true;
  } else if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    probe.present = false;  // registered, but its device is not there
  }
  return probe;
}

// Windows has no permission for a port beyond the open itself: what refuses it is the driver.
const char* const kPortPermissionHint = "the port's driver refuses the open; unplug the adapter and plug it in again";
const char* const kDeviceDatabaseName = "SetupAPI";

}  // namespace mardiko
