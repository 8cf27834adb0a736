#pragma once

#include <string>
#include <string_view>

namespace mardiko {

// The executable's file name without its extension: the application's name, the
// message boxes' caption.
std::string ApplicationNameOf(std::string_view executable);

}  // namespace mardiko
