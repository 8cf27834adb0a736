#pragma once

#include <string>

namespace mardiko {

// The application's profile operations: one settings file whose path the
// start-up fixes. The window reads and writes its one value through these.
class AppProfile {
 public:
  // The value without surrounding blanks; defaultValue (null: empty) when the
  // file, section or key is missing or the file can't be read.
  std::string GetProfileStringA(const char* section, const char* key, const char* defaultValue) const;
  // Creates the settings folder when it is missing. Failures are reported, never shown.
  bool WriteProfileStringA(const char* section, const char* key, const char* value) const;

  const std::string& ProfileName() const { return m_pszProfileName; }
  void SetProfileName(std::string path) { m_pszProfileName = std::move(path); }

 protected:
  std::string m_pszProfileName;
};

}  // namespace mardiko
