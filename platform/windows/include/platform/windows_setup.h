#pragma once

// The system's device-setup and port records as this program fills them in, and
// entry points of a library loaded at run time.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// clang-format off: setupapi.h needs windows.h first
#include <setupapi.h>
// clang-format on

namespace mardiko {

// cbSize of the two discovery records: 28 and 5 in a 32-bit program, 32 and 8 in
// a 64-bit one, where the system refuses any other size at every index (error 87,
// resp. 1784). The detail's is the size of its fixed part, not of the buffer.
inline constexpr DWORD kDeviceInterfaceDataSize = sizeof(SP_DEVICE_INTERFACE_DATA);
inline constexpr DWORD kDeviceInterfaceDetailDataSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
// DCBlength: 28 in 32 and 64-bit programs alike.
inline constexpr DWORD kDcbSize = sizeof(DCB);

// An entry point of a loaded library as the function type it has. GetProcAddress
// gives a generic function pointer (FARPROC); the step through void (*)() says
// the conversion is meant.
template <typename Function>
Function EntryPoint(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace mardiko
