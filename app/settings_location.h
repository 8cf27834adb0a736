#pragma once

#include <string>
#include <string_view>

namespace mardiko {

// Where the settings file lies.

// Beside the executable: the path with its file name cut at the file name's
// last '.', then ".ini". Empty when the result would not fit a path.
std::string SettingsFileBeside(std::string_view executable);

// Beside the executable, when its folder can be written or a settings file there
// may be and it is no system folder of programs; otherwise (an installed
// program) the same file name in the folder "mardiko" of userConfigFolder
// (UserConfigFolder(); empty: none, and beside the executable after all).
std::string ChooseSettingsFile(std::string_view executable, const std::string& userConfigFolder);

}  // namespace mardiko
