#pragma once

// GetPrivateProfileStringA and WritePrivateProfileStringA are the platform's own.
#include "platform/win32.h"
