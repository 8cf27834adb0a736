// Path of the running executable, from the kernel's link to it.
#include "platform/module_file.h"

#include <unistd.h>

#include <climits>
#include <cstring>

DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size) {
  if (module != nullptr || fileName == nullptr || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // readlink neither terminates nor says whether it cut: read into a buffer one
  // byte longer than any path.
  char path[PATH_MAX + 1];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || n > PATH_MAX) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  auto length = static_cast<DWORD>(n);
  if (length >= size) {
    std::memcpy(fileName, path, size - 1);
    fileName[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(fileName, path, length);
  fileName[length] = '\0';
  SetLastError(ERROR_SUCCESS);
  return length;
}
