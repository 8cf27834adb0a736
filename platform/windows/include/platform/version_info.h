#pragma once

// GetFileVersionInfoSizeA, GetFileVersionInfoA and VerQueryValueA are the
// platform's own (version.dll), over the program's VERSIONINFO resource.
#include "platform/win32.h"
// clang-format off: winver.h needs windows.h first
#include <winver.h>
// clang-format on
