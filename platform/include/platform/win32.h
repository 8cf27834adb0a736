#pragma once

// The platform services the device code is written against. On Windows this
// header's OS part is the system's own; elsewhere it is our small compat layer
// with the same observable behaviour. CMake picks the OS directory.
#include "platform/win32_os.h"
