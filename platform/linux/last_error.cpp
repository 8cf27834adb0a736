#include <chrono>
#include <thread>

#include "platform/win32.h"

namespace {
// Per thread, as on Windows. Modules loaded by LoadLibraryA set it through the
// program's SetLastError (see platform/last_error_bridge.h).
thread_local DWORD t_lastError = ERROR_SUCCESS;
}  // namespace

DWORD GetLastError() {
  return t_lastError;
}

void SetLastError(DWORD error) {
  t_lastError = error;
}

void Sleep(DWORD milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
