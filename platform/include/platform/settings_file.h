#pragma once

#include <string>

namespace mardiko {

// The window's settings file: INI text whose sections and keys compare
// case-insensitively. Every line but the one written is kept as it stands.

// The value of key in section, without surrounding blanks and without one pair
// of matching quotes (' or ") around it; defaultValue when the file, section or
// key is missing or the file can't be read.
std::string ReadSetting(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& defaultValue);

// Sets key in section to value, making the folder, the file and the section when
// missing. A read-only file is left as it is. On Linux the file is replaced
// atomically and keeps its permissions, so a failure leaves the old file whole
// (in a folder that takes no new file, a file that may be written is written in
// place); on Windows the system's profile services write it. False on any failure.
bool WriteSetting(const std::string& file, const std::string& section, const std::string& key,
                  const std::string& value);

}  // namespace mardiko
