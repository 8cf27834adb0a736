/*
 * Keeps the open ports in one process-wide map keyed by each object's own address, which is also
 * the HANDLE callers get. Registering moves ownership into the map, finding lends a raw pointer,
 * and unregistering hands ownership back. One mutex guards the map, not the objects in it.
 */
#include <cerrno>
#include <mutex>
#include <unordered_map>

#include "port_object.h"

namespace {

std::mutex& TableMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unordered_map<HANDLE, std::unique_ptr<PortObject>>& Table() {
  static std::unordered_map<HANDLE, std::unique_ptr<PortObject>> table;
  return table;
}

}  // namespace

HANDLE RegisterPort(std::unique_ptr<PortObject> port) {
  // Taken before the move, which leaves port null.
  const HANDLE handle = port.get();
  const std::lock_guard<std::mutex> lock(TableMutex());
  Table().emplace(handle, std::move(port));
  return handle;
}

// The lock ends on return, so the pointer is good only until the object UnregisterPort hands back
// is destroyed.
PortObject* FindPort(HANDLE handle) {
  const std::lock_guard<std::mutex> lock(TableMutex());
  const auto it = Table().find(handle);
  return it == Table().end() ? nullptr : it->second.get();
}

// The object outlives the lock and is destroyed by the caller, so closing a port doesn't hold up
// other lookups.
std::unique_ptr<PortObject> UnregisterPort(HANDLE handle) {
  const std::lock_guard<std::mutex> lock(TableMutex());
  const auto it = Table().find(handle);
  if (it == Table().end()) return nullptr;
  auto port = std::move(it->second);
  Table().erase(it);
  return port;
}

PortIoCounters GetPortIoCounters(HANDLE port) {
  const PortObject* object = FindPort(port);
  return object ? object->counters : PortIoCounters{};
}

DWORD Win32ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case EBUSY:
    // What a non-blocking flock gives when another open holds the lock.
    case EWOULDBLOCK:
      return ERROR_SHARING_VIOLATION;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENOTTY:
      return ERROR_INVALID_FUNCTION;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ETIMEDOUT:
      return ERROR_TIMEOUT;
    default:
      return ERROR_GEN_FAILURE;
  }
}
