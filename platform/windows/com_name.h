#pragma once

#include <string>

namespace mardiko {

// "COM" in any case and a number: a name of the system's COM ports.
bool IsComName(const std::string& name);

}  // namespace mardiko
