#pragma once

#include "platform/win32.h"

// How a module loaded with LoadLibraryA reports its failures through the
// program's own last-error value.
//
// The executables are linked without exporting their symbols, so a module can't
// find the program's SetLastError by name (dlsym(RTLD_DEFAULT) would miss it, or
// find another copy). Instead LoadLibraryA looks for this optional export in every
// module it loads and hands it the program's SetLastError; the module then sets
// the very value that the program's GetLastError reads on the same thread. A
// library without the export is loaded as it is.
inline constexpr const char* kBindLastErrorSymbol = "MardikoBindLastError";

extern "C" {
using PFN_SetLastError = void (*)(DWORD error);
using PFN_MardikoBindLastError = void (*)(PFN_SetLastError setLastError);
}
