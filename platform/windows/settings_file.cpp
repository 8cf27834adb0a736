// The settings file through the system's private-profile services.
#include "platform/settings_file.h"

#include <vector>

#include "platform/os_services.h"
#include "platform/windows_setup.h"

namespace mardiko {

std::string ReadSetting(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& defaultValue) {
  // An empty name would read the system's own profile.
  if (file.empty()) return defaultValue;
  // The system cuts a value to the buffer and then gives its size less one: read
  // again with more room until the value fits (a path may be longer than MAX_PATH).
  constexpr std::size_t kMostRoom = std::size_t{1} << 20;
  std::vector<char> value(MAX_PATH + 1);
  for (;;) {
    const DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), defaultValue.c_str(), value.data(),
                                             static_cast<DWORD>(value.size()), file.c_str());
    if (n + 1 < value.size() || value.size() >= kMostRoom) return std::string(value.data(), n);
    value.resize(value.size() * 2);
  }
}

bool WriteSetting(const std::string& file, const std::string& section, const std::string& key,
                  const std::string& value) {
  if (file.empty()) return false;
  // Refused here, not left to the write: Wine run by root writes a read-only file.
  if (GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES && !IsFileWritable(file)) return false;
  // A settings file in the user's config folder may be the first thing there.
  if (const std::size_t name = FileNameOffset(file); name > 0) MakeFolders(file.substr(0, name));
  return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str()) != FALSE;
}

}  // namespace mardiko
