// Line settings and time-outs of a port handle.
#include <cerrno>

#include "port_object.h"

namespace {

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The port behind file, or null with the last error set when file is no open
// port or the caller's record is missing.
PortObject* PortFor(HANDLE file, const void* record) {
  PortObject* port = FindPort(file);
  if (port == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
  } else if (record == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    port = nullptr;
  }
  return port;
}

}  // namespace

BOOL GetCommState(HANDLE file, DCB* dcb) {
  PortObject* port = PortFor(file, dcb);
  if (port == nullptr) return FALSE;
  // Always the driver's present settings.
  if (!ReadLineSettings(port->fd, port->line)) return Fail(Win32ErrorFromErrno(errno));
  port->lineKnown = true;
  dcb->BaudRate = LineSpeed(port->line);
  return TRUE;
}

BOOL SetCommState(HANDLE file, DCB* dcb) {
  PortObject* port = PortFor(file, dcb);
  if (port == nullptr) return FALSE;
  // Everything but the rate goes back as the driver reported it.
  if (!port->lineKnown && !ReadLineSettings(port->fd, port->line)) return Fail(Win32ErrorFromErrno(errno));
  port->lineKnown = true;
  LineSettings wanted = port->line;
  SetLineSpeed(wanted, dcb->BaudRate);
  if (!WriteLineSettings(port->fd, wanted)) return Fail(Win32ErrorFromErrno(errno));
  port->line = wanted;
  return TRUE;
}

BOOL SetCommTimeouts(HANDLE file, COMMTIMEOUTS* timeouts) {
  PortObject* port = PortFor(file, timeouts);
  if (port == nullptr) return FALSE;
  port->timeouts = *timeouts;
  port->timeoutsSet = true;
  return TRUE;
}
