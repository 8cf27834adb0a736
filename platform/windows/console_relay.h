#pragma once

// The console behind standard output and standard error once UseUtf8Console()
// relays them (console_text.cpp).
#include <windows.h>

#include <cstdio>

namespace mardiko {

// The console's own output handle when stream is relayed to it, else null.
HANDLE RelayedConsole(std::FILE* stream);

// The handle whose console stream writes to: the relayed console, or the handle
// of stream's own descriptor.
HANDLE ConsoleHandleOf(std::FILE* stream);

}  // namespace mardiko
