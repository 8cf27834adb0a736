#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace mardiko {

// The help as CLI11 lays it out, ending in one empty line whatever the release: CLI11 2.4
// leaves out the empty line that 2.1 prints after the last command or option.
class HelpFormat : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
};

}  // namespace mardiko
