/*
 * Reads and writes values of the settings file named by m_pszProfileName through the private
 * profile functions. A write first creates the folders above that file; a read falls back to
 * defaultValue.
 */
#include "app_profile.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "platform/profile.h"

namespace {

constexpr DWORD kMaxValue = PATH_MAX;  // the one value is a path

// mkdir -p for the folders above path's file name; new folders are private.
void CreateParentFolders(const std::string& path) {
  // Searching from 1 skips the root slash: "/home/u/app/x.ini" makes /home, /home/u and
  // /home/u/app, but no folder for x.ini.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

}  // namespace

std::string AppProfile::GetProfileStringA(const char* section, const char* key, const char* defaultValue) const {
  std::vector<char> value(kMaxValue + 1);
  DWORD n = ::GetPrivateProfileStringA(section, key, defaultValue, value.data(), static_cast<DWORD>(value.size()),
                                       m_pszProfileName.c_str());
  return std::string(value.data(), n);
}

bool AppProfile::WriteProfileStringA(const char* section, const char* key, const char* value) const {
  if (m_pszProfileName.empty()) return false;
  // A folder that can't be made is not reported here; the result of the write below decides.
  CreateParentFolders(m_pszProfileName);
  return ::WritePrivateProfileStringA(section, key, value, m_pszProfileName.c_str()) != FALSE;
}
