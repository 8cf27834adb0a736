#pragma once

#include <string>
#include <string_view>

namespace mardiko {

// Text that came from a device or the system (a USB serial number, a version
// text, a port) as it may go to a terminal: control characters, C1 controls
// and bytes that are no valid UTF-8 appear as \xNN, so that such a text can't
// move the cursor or colour the terminal. Everything else is kept as it is.
std::string PrintableText(std::string_view text);

}  // namespace mardiko
