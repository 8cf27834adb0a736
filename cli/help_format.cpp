#include "help_format.h"

#include <utility>

namespace mardiko {

std::string HelpFormat::make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const {
  std::string text = CLI::Formatter::make_help(app, std::move(name), mode);
  if (mode == CLI::AppFormatMode::Sub) return text;  // a part of another command's help
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text + "\n\n";
}

}  // namespace mardiko
