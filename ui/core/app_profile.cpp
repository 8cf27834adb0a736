/*
 * Passes reads and writes of one settings file on to the settings functions, turning a null
 * default or value into empty text and refusing to write without a path.
 */
#include "app_profile.h"

#include "platform/settings_file.h"

namespace mardiko {

std::string AppProfile::GetProfileStringA(const char* section, const char* key, const char* defaultValue) const {
  return ReadSetting(m_pszProfileName, section, key, defaultValue != nullptr ? defaultValue : "");
}

bool AppProfile::WriteProfileStringA(const char* section, const char* key, const char* value) const {
  if (m_pszProfileName.empty()) return false;
  return WriteSetting(m_pszProfileName, section, key, value != nullptr ? value : "");
}

}  // namespace mardiko
