#pragma once

#include <cstddef>
#include <optional>

#include "device/download.h"
#include "json_output.h"

namespace mardiko {

// flash --json --progress: an object at each phase change and at least every
// tenth of the bytes, so that a program can follow a transfer without a line
// per 64-byte piece.
class ProgressThrottle {
 public:
  // True when progress is worth an object: the first, a new phase, the last
  // byte, or enough bytes since the last object.
  bool Due(const DownloadProgress& progress);

 private:
  std::optional<DownloadPhase> phase_;
  std::size_t shownBytes_ = 0;
};

// {"command":"flash","event":"progress","port":...,"phase":...,"bytesAcknowledged":...}
Json ProgressJson(const Json& port, const DownloadProgress& progress);

}  // namespace mardiko
