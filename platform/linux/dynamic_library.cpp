#include <dlfcn.h>

#include <string_view>

#include "ascii_case.h"
#include "platform/last_error_bridge.h"
#include "platform/win32.h"

#ifndef MARDIKO_SETUPAPI_MODULE_FILE
#error "the build names the device-setup module's file"
#endif

HMODULE LoadLibraryA(LPCSTR libFileName) {
  if (libFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A bare file name makes dlopen search the executable's run path, which points
  // at the module folder in the build tree and in an installed prefix alike.
  const char* file = EqualsIgnoringAsciiCase(libFileName, "Setupapi.dll") ? MARDIKO_SETUPAPI_MODULE_FILE : libFileName;
  void* module = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (void* bind = dlsym(module, kBindLastErrorSymbol)) {
    reinterpret_cast<PFN_MardikoBindLastError>(bind)(&SetLastError);
  }
  return module;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  if (module == nullptr || procName == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* symbol = dlsym(module, procName);
  if (symbol == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
  if (module == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return dlclose(module) == 0 ? TRUE : FALSE;
}
