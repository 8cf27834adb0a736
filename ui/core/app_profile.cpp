#include "app_profile.h"

#include <vector>

#include "platform/os_services.h"
#include "platform/profile.h"

std::string AppProfile::GetProfileStringA(const char* section, const char* key, const char* defaultValue) const {
  // The one value is a path.
  std::vector<char> value(MaxPathLength() + 1);
  DWORD n = ::GetPrivateProfileStringA(section, key, defaultValue, value.data(), static_cast<DWORD>(value.size()),
                                       m_pszProfileName.c_str());
  return std::string(value.data(), n);
}

bool AppProfile::WriteProfileStringA(const char* section, const char* key, const char* value) const {
  if (m_pszProfileName.empty()) return false;
  // A settings file in the user's config folder may be the first thing there.
  if (const std::size_t name = FileNameOffset(m_pszProfileName); name > 0)
    MakeFolders(m_pszProfileName.substr(0, name));
  return ::WritePrivateProfileStringA(section, key, value, m_pszProfileName.c_str()) != FALSE;
}
