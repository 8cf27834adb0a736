#pragma once

#include "platform/win32.h"

// Full path of the executable file of this process into fileName (size bytes).
// Only the null module (the executable itself) is known. Returns the length
// copied, terminator excluded; when the path doesn't fit it is cut to size - 1,
// size is returned and the last error is ERROR_INSUFFICIENT_BUFFER. Returns 0 on
// failure.
DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size);
