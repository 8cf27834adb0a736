#include "json_progress.h"

#include "outcomes.h"

namespace mardiko {

namespace {

// Half the promised tenth: a piece may pass the step by up to 63 bytes, and
// the gap between two objects still stays under a tenth.
constexpr std::size_t kStepBytes = kDownloadTotalBytes / 20;

}  // namespace

bool ProgressThrottle::Due(const DownloadProgress& progress) {
  const bool due = !phase_ || progress.phase != *phase_ || progress.bytesSent == kDownloadTotalBytes ||
                   progress.bytesSent >= shownBytes_ + kStepBytes;
  if (due) {
    phase_ = progress.phase;
    shownBytes_ = progress.bytesSent;
  }
  return due;
}

Json ProgressJson(const Json& port, const DownloadProgress& progress) {
  return {{"command", "flash"},
          {"event", "progress"},
          {"port", port},
          {"phase", PhaseName(progress.phase)},
          {"bytesAcknowledged", progress.bytesSent}};
}

}  // namespace mardiko
