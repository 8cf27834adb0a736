#pragma once

// Device-setup services, Linux side: the declarations of the entry points that
// our own device-setup module exports (looked up by name at run time, never linked).
#include "platform/win32.h"

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};

using HDEVINFO = void*;
using HWND = void*;
using PCSTR = const char*;

inline constexpr DWORD DIGCF_PRESENT = 0x00000002u;
inline constexpr DWORD DIGCF_DEVICEINTERFACE = 0x00000010u;

struct SP_DEVICE_INTERFACE_DATA {
  DWORD cbSize;
  GUID InterfaceClassGuid;
  DWORD Flags;
  ULONG_PTR Reserved;
};

struct SP_DEVICE_INTERFACE_DETAIL_DATA_A {
  DWORD cbSize;
  char DevicePath[1];  // variable length, zero-terminated
};

struct SP_DEVINFO_DATA;

// The record sizes as the platform declares them for a 32-bit program; the program
// puts these into cbSize and the module accepts exactly these.
inline constexpr DWORD kDeviceInterfaceDataSize = 28;
inline constexpr DWORD kDeviceInterfaceDetailDataSize = 5;

extern "C" {
using PFN_SetupDiGetClassDevsA = HDEVINFO (*)(const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags);
using PFN_SetupDiEnumDeviceInterfaces = BOOL (*)(HDEVINFO set, SP_DEVINFO_DATA* devInfo, const GUID* classGuid,
                                                 DWORD memberIndex, SP_DEVICE_INTERFACE_DATA* interfaceData);
using PFN_SetupDiGetDeviceInterfaceDetailA = BOOL (*)(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interfaceData,
                                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD detailSize,
                                                      DWORD* requiredSize, SP_DEVINFO_DATA* devInfo);
using PFN_SetupDiDestroyDeviceInfoList = BOOL (*)(HDEVINFO set);
}
