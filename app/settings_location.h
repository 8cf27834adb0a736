#pragma once

#include <string>
#include <string_view>

// Where the settings file lies.

// Beside the executable: the path with its file name cut at the file name's
// last '.', then ".ini". Empty when the result would not fit a path.
std::string SettingsFileBeside(std::string_view executable);

// The executable's file name without its extension: the application's name.
std::string ApplicationNameOf(std::string_view executable);

struct SettingsEnvironment {
  const char* xdgConfigHome = nullptr;  // $XDG_CONFIG_HOME
  const char* home = nullptr;           // $HOME
};

// Beside the executable, unless its folder can't be written (an installed
// program; a settings file there could not be saved): then the same file name under
// $XDG_CONFIG_HOME/mardiko/ (default ~/.config/mardiko/).
std::string ChooseSettingsFile(std::string_view executable, const SettingsEnvironment& env);
