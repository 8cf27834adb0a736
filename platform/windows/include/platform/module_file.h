#pragma once

// GetModuleFileNameA is the platform's own.
#include "platform/win32.h"
