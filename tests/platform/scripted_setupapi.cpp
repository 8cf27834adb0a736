// A stand-in for the device-setup library whose answers a test scripts, for the
// answers the udev-backed module never gives. MARDIKO_TEST_SETUP_SCRIPT holds one
// entry per interface index, separated by ';':
//   a path          the interface with that device path
//   enum-error      enumerating this index fails with ERROR_GEN_FAILURE
//   detail-fails    the second detail query fails
//   no-size         the size query stores no size
//   size-small      the size query gives 4, less than the record's fixed part
//   unterminated    the path is given without its terminating zero
// or the single entry "no-list": the list can't be built.
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/last_error_bridge.h"
#include "platform/setupapi.h"

#define SCRIPTED_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Script {
  std::vector<std::string> entries;
};

PFN_SetLastError g_setLastError = nullptr;
unsigned g_listsBuilt = 0;
unsigned g_listsDestroyed = 0;

BOOL Fail(DWORD error) {
  if (g_setLastError != nullptr) g_setLastError(error);
  return FALSE;
}

const std::string& Entry(HDEVINFO set, const SP_DEVICE_INTERFACE_DATA* data) {
  return static_cast<const Script*>(set)->entries[data->Reserved - 1];
}

}  // namespace

SCRIPTED_EXPORT void MardikoBindLastError(PFN_SetLastError setLastError) {
  g_setLastError = setLastError;
}

// Lists built and destroyed since the module was loaded.
SCRIPTED_EXPORT void ScriptedSetupCounts(unsigned* built, unsigned* destroyed) {
  *built = g_listsBuilt;
  *destroyed = g_listsDestroyed;
}

SCRIPTED_EXPORT HDEVINFO SetupDiGetClassDevsA(const GUID*, PCSTR, HWND, DWORD) {
  const char* text = std::getenv("MARDIKO_TEST_SETUP_SCRIPT");
  if (text == nullptr || std::strcmp(text, "no-list") == 0) {
    Fail(ERROR_GEN_FAILURE);
    return INVALID_HANDLE_VALUE;
  }
  auto* script = new Script;
  std::istringstream in(text);
  for (std::string entry; std::getline(in, entry, ';');) script->entries.push_back(entry);
  ++g_listsBuilt;
  return script;
}

SCRIPTED_EXPORT BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, SP_DEVINFO_DATA*, const GUID*, DWORD index,
                                                 SP_DEVICE_INTERFACE_DATA* data) {
  const auto* script = static_cast<const Script*>(set);
  if (index >= script->entries.size()) return Fail(ERROR_NO_MORE_ITEMS);
  if (script->entries[index] == "enum-error") return Fail(ERROR_GEN_FAILURE);
  data->Reserved = ULONG_PTR{index} + 1;
  return TRUE;
}

SCRIPTED_EXPORT BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data,
                                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD size,
                                                      DWORD* required, SP_DEVINFO_DATA*) {
  const std::string& entry = Entry(set, data);
  const bool unterminated = entry == "unterminated";
  const std::string path = unterminated ? "/dev/null" : entry;
  const DWORD needed = 4 + static_cast<DWORD>(path.size()) + (unterminated ? 0 : 1);
  if (detail == nullptr) {
    if (required != nullptr && entry != "no-size") *required = entry == "size-small" ? 4 : needed;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  if (entry == "detail-fails" || detail->cbSize != 5 || size < needed) return Fail(ERROR_INVALID_USER_BUFFER);
  std::memcpy(reinterpret_cast<char*>(detail) + 4, path.data(), needed - 4);
  return TRUE;
}

SCRIPTED_EXPORT BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
  delete static_cast<Script*>(set);
  ++g_listsDestroyed;
  return TRUE;
}
