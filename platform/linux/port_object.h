#pragma once

#include <memory>

#include "platform/port_stats.h"
#include "platform/win32.h"
#include "port_holders.h"
#include "termios2_line.h"

// What a port HANDLE stands for: the descriptor and what Win32 keeps per handle.
struct PortObject {
  int fd = -1;
  bool exclusiveTty = false;  // TIOCEXCL set by us, cleared at close
  bool timeoutsSet = false;
  COMMTIMEOUTS timeouts{};
  bool lineKnown = false;  // line holds what GetCommState read
  LineSettings line{};
  PortIoCounters counters{};
  UucpLock lock;  // ours while an exclusive open holds the tty; removed with the object
};

// Handles are checked against the table of open ports, so a stale or foreign
// handle gives ERROR_INVALID_HANDLE instead of touching freed memory.
HANDLE RegisterPort(std::unique_ptr<PortObject> port);
PortObject* FindPort(HANDLE handle);  // null when not an open port
std::unique_ptr<PortObject> UnregisterPort(HANDLE handle);

DWORD Win32ErrorFromErrno(int error);
