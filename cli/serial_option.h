#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace mardiko {

// --serial SERIAL, one or more times: adapters picked by USB serial number. An
// empty one is a usage error, as for every option (option_values.h).
CLI::Option* AddSerialOption(CLI::App& command, std::vector<std::string>& serials, const std::string& help);

}  // namespace mardiko
