#include "serial_option.h"

#include <CLI/CLI.hpp>

namespace mardiko {

CLI::Option* AddSerialOption(CLI::App& command, std::vector<std::string>& serials, const std::string& help) {
  return command.add_option("--serial", serials, help)->type_name("SERIAL")->allow_extra_args(false);
}

}  // namespace mardiko
