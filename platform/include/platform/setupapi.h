#pragma once

// Device-setup services; the OS part comes from the directory CMake picks.
#include "platform/setupapi_os.h"
