/*
 * Adds a repeatable --serial option to a command, with empty values rejected while the command
 * line is parsed.
 */
#include "serial_option.h"

#include <CLI/CLI.hpp>

namespace mardiko {

CLI::Option* AddSerialOption(CLI::App& command, std::vector<std::string>& serials, const std::string& help) {
  const CLI::Validator nonEmpty(
      [](const std::string& value) { return value.empty() ? std::string("a USB serial number can't be empty") : ""; },
      "", "NonEmpty");
  // Each --serial takes one value, so positionals after it aren't swallowed as more serial
  // numbers.
  return command.add_option("--serial", serials, help)->type_name("SERIAL")->allow_extra_args(false)->check(nonEmpty);
}

}  // namespace mardiko
