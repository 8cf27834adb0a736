#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "device/download.h"

namespace mardiko {

// How often the bar and the fleet's table are drawn at most: often enough to look
// live, seldom enough that a slow terminal costs the transfers nothing.
inline constexpr auto kDrawEvery = std::chrono::milliseconds(100);

// A phase as people read it, in the bar and the fleet's table and lines.
const char* PhaseLabel(DownloadPhase phase);

// The progress of a download as one line on a terminal, redrawn in place. The
// line is fitted to the terminal's width, since a line that wraps can't be
// redrawn; below a useful width the bar gives way to a short form. Update only
// keeps the latest progress: a thread of the bar's own draws it, at most ten
// times a second, so the transfer never waits for the terminal. Where no thread
// can be had, Update draws as seldom itself.
class ProgressBar {
 public:
  explicit ProgressBar(std::FILE* terminal) : out_(terminal) {}
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Update(const DownloadProgress& p);
  // Draws the last progress and ends the line, if one was drawn.
  void Finish();

  // The line for a terminal of the given columns (0: unknown), never longer than
  // columns - 1, so that the cursor never wraps onto the next row.
  static std::string Line(const DownloadProgress& p, double elapsedSeconds, int columns);

 private:
  void Paint(const std::stop_token& stop);
  // Draws the latest progress when it moved on the screen (or the terminal was resized).
  void DrawLatest(std::unique_lock<std::mutex>& lock);

  std::FILE* out_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex mutex_;
  std::optional<DownloadProgress> latest_;
  // The painter's own:
  bool escapes_ = true;  // ESC[K; without it, blanks clear what a longer line left
  int lastPercent_ = -1;
  std::optional<DownloadPhase> lastPhase_;
  std::size_t lastLength_ = 0;
  bool drawn_ = false;
  bool started_ = false;
  std::chrono::steady_clock::time_point nextInlineDraw_;  // without a painter thread
  std::condition_variable_any wake_;
  std::jthread painter_;
};

}  // namespace mardiko
