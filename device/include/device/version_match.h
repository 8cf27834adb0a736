#pragma once

#include <string_view>

#include "device/version_query.h"

namespace mardiko {

// Whether a successful answer is the firmware version expected: its version
// text alone, or the whole line as shown, byte for byte. False for a query
// that got no answer.
bool VersionMatches(const VersionResult& result, std::string_view expected);

}  // namespace mardiko
