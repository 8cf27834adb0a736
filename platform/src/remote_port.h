// A serial port on another host, behind a port server that speaks Telnet with
// the COM-PORT-OPTION: "rfc2217://HOST:PORT".
#pragma once

#include <string>

#include "platform/serial_port.h"

namespace mardiko {

// True for "rfc2217://..." (the scheme in any case), whether the rest is well formed or not.
bool IsRemotePortName(const std::string& path);

// Connects to the server, negotiates the COM-PORT-OPTION and gives the port.
// Fails Unreachable when the host can't be found, refuses or doesn't answer,
// hangs up, or is no port server, and Gone when the name isn't HOST:PORT;
// reason tells which in words, with the first line the server sent quoted.
PortOpening OpenRemotePort(const std::string& name);

}  // namespace mardiko
