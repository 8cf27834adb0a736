#include "settings_location.h"

#include "platform/os_services.h"

namespace mardiko {

namespace {

std::string_view FileNameOf(std::string_view path) {
  return path.substr(FileNameOffset(path));
}

// With its trailing separator, so that a root ("/", "C:\\") stays one.
std::string FolderOf(std::string_view path) {
  const std::size_t start = FileNameOffset(path);
  return start == 0 ? std::string(".") : std::string(path.substr(0, start));
}

}  // namespace

std::string SettingsFileBeside(std::string_view executable) {
  const std::string_view name = FileNameOf(executable);
  std::size_t end = executable.size();
  // Only a '.' in the file name counts: one in a folder name must not move the file.
  if (std::size_t dot = name.rfind('.'); dot != std::string_view::npos) end = executable.size() - name.size() + dot;
  std::string path(executable.substr(0, end));
  path += ".ini";
  if (path.size() >= MaxPathLength()) return {};
  return path;
}

std::string ChooseSettingsFile(std::string_view executable, const std::string& userConfigFolder) {
  std::string beside = SettingsFileBeside(executable);
  if (beside.empty()) return beside;
  // A save goes through a temporary beside the file, or, where the folder takes
  // none, over the file itself. A file there that we may not write (an installed
  // program's, or one left by a run as root) could never be saved again: every
  // user's path would be lost.
  //
  // A program in a system folder keeps them in the user's config folder, root
  // included: a file there would belong to no package and outlive the program.
  const bool systemFolder = IsSystemProgramFolder(FolderOf(beside));
  if (!systemFolder && (IsFolderWritable(FolderOf(beside)) || IsFileWritable(beside))) return beside;
  if (userConfigFolder.empty()) return beside;  // nowhere better; a failed write is silent

  const char sep = PathSeparator();
  std::string path = userConfigFolder + sep + "mardiko" + sep + std::string(FileNameOf(beside));
  if (path.size() >= MaxPathLength()) return beside;
  return path;
}

}  // namespace mardiko
