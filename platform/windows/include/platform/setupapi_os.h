#pragma once

// Windows: the platform's device-setup declarations, and the types of the four
// entry points that the device port looks up in "Setupapi.dll" at run time
// (decltype keeps the platform's calling convention, __stdcall on i686).
#include "platform/win32.h"
// clang-format off: setupapi.h needs windows.h first
#include <setupapi.h>
// clang-format on

using PFN_SetupDiGetClassDevsA = decltype(&::SetupDiGetClassDevsA);
using PFN_SetupDiEnumDeviceInterfaces = decltype(&::SetupDiEnumDeviceInterfaces);
using PFN_SetupDiGetDeviceInterfaceDetailA = decltype(&::SetupDiGetDeviceInterfaceDetailA);
using PFN_SetupDiDestroyDeviceInfoList = decltype(&::SetupDiDestroyDeviceInfoList);

// cbSize of the two records, from the platform's own declarations: 28 and 5 on
// i686, the values the 32-bit program always passed; 32 and 8 on x64, where the
// platform refuses any other size at every index (error 87, resp. 1784).
inline constexpr DWORD kDeviceInterfaceDataSize = sizeof(SP_DEVICE_INTERFACE_DATA);
inline constexpr DWORD kDeviceInterfaceDetailDataSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
