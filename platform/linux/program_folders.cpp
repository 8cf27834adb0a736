// The system's folders of installed programs.
#include <sys/stat.h>

#include <string>

#include "platform/os_services.h"

namespace mardiko {

namespace {

bool SameFolder(const struct stat& a, const char* path) {
  struct stat b {};
  return ::stat(path, &b) == 0 && S_ISDIR(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool IsSystemProgramFolder(const std::string& folder) {
  // Compared as folders, not names: /bin is often a link to /usr/bin.
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  for (const char* system : {"/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin", "/bin", "/sbin",
                             "/usr/games", "/usr/local/games", MARDIKO_INSTALL_FULL_BINDIR}) {
    if (SameFolder(info, system)) return true;
  }
  return false;
}

}  // namespace mardiko
