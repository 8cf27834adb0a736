// Line settings and time-outs of a port handle.
#include <cerrno>

#include "port_object.h"

BOOL GetCommState(HANDLE file, DCB* dcb) {
  PortObject* port = FindPort(file);
  if (port == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (dcb == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!ReadLineSettings(port->fd, port->line)) {
    SetLastError(Win32ErrorFromErrno(errno));
    return FALSE;
  }
  port->lineKnown = true;
  dcb->BaudRate = LineSpeed(port->line);
  return TRUE;
}

BOOL SetCommState(HANDLE file, DCB* dcb) {
  PortObject* port = FindPort(file);
  if (port == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (dcb == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Everything but the rate goes back as the driver reported it.
  if (!port->lineKnown && !ReadLineSettings(port->fd, port->line)) {
    SetLastError(Win32ErrorFromErrno(errno));
    return FALSE;
  }
  port->lineKnown = true;
  LineSettings wanted = port->line;
  SetLineSpeed(wanted, dcb->BaudRate);
  if (!WriteLineSettings(port->fd, wanted)) {
    SetLastError(Win32ErrorFromErrno(errno));
    return FALSE;
  }
  port->line = wanted;
  return TRUE;
}

BOOL SetCommTimeouts(HANDLE file, COMMTIMEOUTS* timeouts) {
  PortObject* port = FindPort(file);
  if (port == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (timeouts == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  port->timeouts = *timeouts;
  port->timeoutsSet = true;
  return TRUE;
}
