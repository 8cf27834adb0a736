#include "progress_bar.h"

#include <algorithm>

#include "platform/os_services.h"

namespace mardiko {

namespace {

constexpr int kAssumedColumns = 80;  // when the terminal doesn't tell
constexpr int kMaxBar = 30;          // characters between the brackets
constexpr int kMinBar = 10;          // below this the bar says too little: short form

int PercentOf(const DownloadProgress& p) {
  return static_cast<int>(p.bytesSent * 100 / kDownloadTotalBytes);
}

std::string Format(const char* format, auto... values) {
  char text[160];
  const int n = std::snprintf(text, sizeof text, format, values...);
  return n < 0 ? std::string{} : std::string(text, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof text - 1));
}

}  // namespace

const char* PhaseLabel(DownloadPhase phase) {
  switch (phase) {
    case DownloadPhase::SelfStart:
      return "self start";
    case DownloadPhase::SelfProgram:
      return "self program";
    case DownloadPhase::ImageData:
      return "image data";
  }
  return "";
}

std::string ProgressBar::Line(const DownloadProgress& p, double elapsedSeconds, int columns) {
  const int room = (columns > 0 ? columns : kAssumedColumns) - 1;
  const int percent = PercentOf(p);
  const std::string phase = Format("%-12s", PhaseLabel(p.phase));
  const std::string figures =
      Format(" %5zu/%zu bytes %3d%% %5.1fs", p.bytesSent, kDownloadTotalBytes, percent, elapsedSeconds);
  const int bar = std::min(kMaxBar, room - static_cast<int>(phase.size() + figures.size()) - 3);
  if (bar >= kMinBar) {
    const int filled = percent * bar / 100;
    return phase + " [" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(bar - filled), ' ') + "]" + figures;
  }
  std::string line = phase + Format(" %3d%%", percent);
  if (static_cast<int>(line.size()) > room) line = Format("%3d%%", percent);
  if (static_cast<int>(line.size()) > room) line.resize(static_cast<std::size_t>(std::max(room, 0)));
  return line;
}

void ProgressBar::Update(const DownloadProgress& p) {
  const int percent = PercentOf(p);
  const bool resized = TerminalResized();
  if (percent == lastPercent_ && p.phase == lastPhase_ && !resized) return;
  lastPercent_ = percent;
  lastPhase_ = p.phase;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // "\x1b[K" clears what a longer line drawn before a resize left to the right.
  std::fprintf(out_, "\r%s\x1b[K", Line(p, elapsed, TerminalColumns(out_)).c_str());
  std::fflush(out_);
  drawn_ = true;
}

void ProgressBar::Finish() const {
  if (drawn_) std::fputc('\n', out_);
}

}  // namespace mardiko
