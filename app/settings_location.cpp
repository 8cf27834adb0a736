#include "settings_location.h"

#include <unistd.h>

#include <climits>

namespace {

constexpr std::size_t kMaxPath = PATH_MAX;  // terminator included

std::string_view FileNameOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view FolderOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? std::string_view("/") : path.substr(0, slash);
}

}  // namespace

std::string SettingsFileBeside(std::string_view executable) {
  const std::string_view name = FileNameOf(executable);
  std::size_t end = executable.size();
  // Only a '.' in the file name counts: one in a folder name must not move the file.
  if (std::size_t dot = name.rfind('.'); dot != std::string_view::npos) end = executable.size() - name.size() + dot;
  std::string path(executable.substr(0, end));
  path += ".ini";
  if (path.size() >= kMaxPath) return {};
  return path;
}

std::string ApplicationNameOf(std::string_view executable) {
  std::string_view name = FileNameOf(executable);
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

std::string ChooseSettingsFile(std::string_view executable, const SettingsEnvironment& env) {
  std::string beside = SettingsFileBeside(executable);
  if (beside.empty()) return beside;
  const std::string folder(FolderOf(beside));
  // Saves replace the file through a temporary beside it, so the folder must be
  // writable. A file in a folder we can't write (e.g. one left by a run as root in
  // an install folder) could never be saved again: every user's path would be lost.
  if (::access(folder.c_str(), W_OK) == 0) return beside;

  std::string base;
  if (env.xdgConfigHome != nullptr && env.xdgConfigHome[0] == '/') {
    base = env.xdgConfigHome;  // relative values are to be ignored
  } else if (env.home != nullptr && env.home[0] == '/') {
    base = std::string(env.home) + "/.config";
  } else {
    return beside;  // nowhere better; a failed write is silent
  }
  std::string path = base + "/mardiko/" + std::string(FileNameOf(beside));
  if (path.size() >= kMaxPath) return beside;
  return path;
}
