// A device-setup module that lacks SetupDiGetClassDevsA: the other three entry
// points are there (and refuse everything), so the one missing name is what the
// device port has to notice.
#include "platform/setupapi.h"

#define PARTIAL_EXPORT extern "C" __attribute__((visibility("default")))

PARTIAL_EXPORT BOOL SetupDiEnumDeviceInterfaces(HDEVINFO, SP_DEVINFO_DATA*, const GUID*, DWORD,
                                                SP_DEVICE_INTERFACE_DATA*) {
  return FALSE;
}

PARTIAL_EXPORT BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO, SP_DEVICE_INTERFACE_DATA*,
                                                     SP_DEVICE_INTERFACE_DETAIL_DATA_A*, DWORD, DWORD*,
                                                     SP_DEVINFO_DATA*) {
  return FALSE;
}

PARTIAL_EXPORT BOOL SetupDiDestroyDeviceInfoList(HDEVINFO) {
  return FALSE;
}
