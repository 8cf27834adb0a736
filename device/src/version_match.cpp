#include "device/version_match.h"

namespace mardiko {

bool VersionMatches(const VersionResult& result, std::string_view expected) {
  if (result.outcome != VersionOutcome::Success) return false;
  return expected == result.versionText || expected == result.line;
}

}  // namespace mardiko
