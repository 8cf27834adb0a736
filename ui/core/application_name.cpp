/*
 * Reduces an executable's path to its file name without the last extension: "tool.v2.exe" gives
 * "tool.v2".
 */
#include "application_name.h"

#include "platform/os_services.h"

namespace mardiko {

std::string ApplicationNameOf(std::string_view executable) {
  std::string_view name = executable.substr(FileNameOffset(executable));
  const std::size_t dot = name.rfind('.');
  // A leading dot starts no extension, so ".tool" stays whole.
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

}  // namespace mardiko
