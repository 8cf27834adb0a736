// The device-setup services the device port looks up by name: a list of the
// present interfaces of a class, one interface per index, and each one's path.
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "interface_list.h"
#include "platform/last_error_bridge.h"
#include "platform/setupapi.h"
#include "platform/udev_interface_class.h"

#define MARDIKO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

inline constexpr DWORD kInterfaceActive = 0x00000001u;  // SPINT_ACTIVE
inline constexpr DWORD kDevicePathOffset = 4;           // after the detail record's cbSize

struct InterfaceList {
  GUID classGuid;
  std::vector<std::string> paths;
};

// Lists handed out and not yet destroyed, so a stale or foreign handle is
// refused instead of being dereferenced.
std::mutex g_listsMutex;
std::set<const InterfaceList*> g_lists;

// Bound again by every LoadLibraryA, which workers may call at the same time.
std::atomic<PFN_SetLastError> g_setLastError{nullptr};

void SetError(DWORD error) {
  if (const PFN_SetLastError set = g_setLastError.load(std::memory_order_acquire)) set(error);
}

BOOL Fail(DWORD error) {
  SetError(error);
  return FALSE;
}

const InterfaceList* FindList(HDEVINFO set) {
  const std::lock_guard<std::mutex> lock(g_listsMutex);
  const auto it = g_lists.find(static_cast<const InterfaceList*>(set));
  return it == g_lists.end() ? nullptr : *it;
}

bool SameGuid(const GUID& a, const GUID& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

MARDIKO_EXPORT void MardikoBindLastError(PFN_SetLastError setLastError) {
  g_setLastError.store(setLastError, std::memory_order_release);
}

MARDIKO_EXPORT HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND /*parent*/, DWORD flags) {
  // Only what the device port asks for: interfaces of one class, present devices.
  if (classGuid == nullptr || enumerator != nullptr || (flags & DIGCF_DEVICEINTERFACE) == 0) {
    SetError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto* list = new (std::nothrow) InterfaceList{*classGuid, {}};
  if (list == nullptr) {
    SetError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  if (!ListInterfacePaths(GuidText(*classGuid), list->paths)) {
    delete list;
    SetError(ERROR_GEN_FAILURE);
    return INVALID_HANDLE_VALUE;
  }
  const std::lock_guard<std::mutex> lock(g_listsMutex);
  g_lists.insert(list);
  return list;
}

MARDIKO_EXPORT BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, SP_DEVINFO_DATA* /*devInfo*/, const GUID* classGuid,
                                                DWORD memberIndex, SP_DEVICE_INTERFACE_DATA* interfaceData) {
  const InterfaceList* list = FindList(set);
  if (list == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (classGuid == nullptr || interfaceData == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (interfaceData->cbSize != kDeviceInterfaceDataSize) return Fail(ERROR_INVALID_USER_BUFFER);
  if (!SameGuid(*classGuid, list->classGuid) || memberIndex >= list->paths.size()) {
    return Fail(ERROR_NO_MORE_ITEMS);
  }
  interfaceData->InterfaceClassGuid = *classGuid;
  interfaceData->Flags = kInterfaceActive;
  interfaceData->Reserved = ULONG_PTR{memberIndex} + 1;  // which interface; 0 never names one
  return TRUE;
}

MARDIKO_EXPORT BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interfaceData,
                                                     SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD detailSize,
                                                     DWORD* requiredSize, SP_DEVINFO_DATA* /*devInfo*/) {
  const InterfaceList* list = FindList(set);
  if (list == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (interfaceData == nullptr || interfaceData->Reserved == 0 || interfaceData->Reserved > list->paths.size()) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const std::string& path = list->paths[interfaceData->Reserved - 1];
  const DWORD needed = kDevicePathOffset + static_cast<DWORD>(path.size()) + 1;
  if (requiredSize != nullptr) *requiredSize = needed;
  if (detail == nullptr) return Fail(detailSize == 0 ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_USER_BUFFER);
  if (detail->cbSize != kDeviceInterfaceDetailDataSize) return Fail(ERROR_INVALID_USER_BUFFER);
  if (detailSize < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  // DevicePath runs on past its declared single character, to the buffer's end.
  std::memcpy(reinterpret_cast<char*>(detail) + kDevicePathOffset, path.c_str(), path.size() + 1);
  return TRUE;
}

MARDIKO_EXPORT BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
  const InterfaceList* list = nullptr;
  {
    const std::lock_guard<std::mutex> lock(g_listsMutex);
    const auto it = g_lists.find(static_cast<const InterfaceList*>(set));
    if (it != g_lists.end()) {
      list = *it;
      g_lists.erase(it);
    }
  }
  if (list == nullptr) return Fail(ERROR_INVALID_HANDLE);
  delete list;
  return TRUE;
}
