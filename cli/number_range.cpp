#include "number_range.h"

#include <CLI/CLI.hpp>
#include <string>

namespace mardiko {

CLI::Validator NumberRange(int min, int max) {
  return CLI::Validator(
      [min, max](std::string& input) {
        int value = 0;
        // CLI11's own reading of a number, as the option reads it afterwards.
        if (CLI::detail::lexical_cast(input, value) && value >= min && value <= max) return std::string();
        return "Value " + input + " not in range " + std::to_string(min) + " to " + std::to_string(max);
      },
      "INT in [" + std::to_string(min) + " - " + std::to_string(max) + "]");
}

}  // namespace mardiko
