#pragma once

#include <string>
#include <string_view>

namespace mardiko {

// Text that came from a device, the system or a peer (a USB serial number, a
// version text, a port, a server's greeting) as it may be shown: control
// characters, C1 controls and bytes that are no valid UTF-8 appear as \xNN, so
// that such a text can't move the cursor or colour a terminal. Everything else
// is kept as it is.
std::string PrintableText(std::string_view text, bool escapeInvalidUtf8 = true);

}  // namespace mardiko
