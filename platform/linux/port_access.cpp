// Whether this user may open a port and who holds it.
#include "platform/port_access.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "opener_census.h"
#include "port_holders.h"

namespace mardiko {

PortAccessProbe ProbePortAccess(const std::string& node) {
  PortAccessProbe probe;
  probe.mayOpen = access(node.c_str(), R_OK | W_OK) == 0;
  if (!probe.mayOpen) {
    probe.present = errno != ENOENT;
    return probe;
  }
  // No termios call and no exclusive lock: a holder is not disturbed.
  const int fd = OpenDeviceNode(node, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EBUSY) probe.busy = true;  // held with TIOCEXCL
    if (errno == EACCES || errno == EPERM) probe.mayOpen = false;
    return probe;
  }
  if (const std::optional<PortHolder> holder = FindPortHolder(node, fd)) {
    probe.busy = true;
    probe.holder = *holder;
  } else if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
    probe.busy = false;
    flock(fd, LOCK_UN);
  } else if (errno == EWOULDBLOCK) {
    probe.busy = true;
  }
  close(fd);
  return probe;
}

const char* const kPortPermissionHint = "install the udev rules or join the dialout group";
const char* const kDeviceDatabaseName = "libudev";

}  // namespace mardiko
