#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "device/download.h"

namespace mardiko {

// A phase as people read it, in the bar and the fleet's table and lines.
const char* PhaseLabel(DownloadPhase phase);

// The progress of a download as one line on a terminal, redrawn in place. The
// line is fitted to the terminal's width, since a line that wraps can't be
// redrawn; below a useful width the bar gives way to a short form.
class ProgressBar {
 public:
  explicit ProgressBar(std::FILE* terminal) : out_(terminal) {}
  // Redraws when the percentage or the phase moves, or the terminal was resized.
  void Update(const DownloadProgress& p);
  // Ends the line, if one was drawn.
  void Finish() const;

  // The line for a terminal of the given columns (0: unknown), never longer than
  // columns - 1, so that the cursor never wraps onto the next row.
  static std::string Line(const DownloadProgress& p, double elapsedSeconds, int columns);

 private:
  std::FILE* out_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  int lastPercent_ = -1;
  std::optional<DownloadPhase> lastPhase_;
  bool drawn_ = false;
};

}  // namespace mardiko
