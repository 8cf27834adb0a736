#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "device/version_query.h"
#include "platform/adapters.h"

namespace mardiko {

// One adapter's answer to the version query, asked by a worker of its own.
struct VersionAnswer {
  VersionResult result;
  OpenError openError = OpenError::None;  // why the open failed; Busy: another program holds it
  std::string message;                    // the query's one message: the line, or what failed
};

// "F/W Ver." on the port at path: opened, asked and closed again on every path.
VersionAnswer AskVersion(const std::string& path);

// Whether a successful answer is the firmware version expected: its version
// text alone, or the whole line as shown, byte for byte. False for a query
// that got no answer.
bool VersionMatches(const VersionResult& result, std::string_view expected);

// The same for a version that may not be expected: nullopt when none is, or when
// no answer came (then nothing can be told).
std::optional<bool> Expect(const VersionResult& result, const std::optional<std::string>& expected);

}  // namespace mardiko
