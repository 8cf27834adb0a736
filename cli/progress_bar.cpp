#include "progress_bar.h"

#include <algorithm>
#include <system_error>

#include "platform/os_services.h"
#include "platform/terminal.h"
#include "terminal_style.h"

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

ProgressBar::~ProgressBar() {
  if (painter_.joinable()) {
    painter_.request_stop();
    painter_.join();
  }
}

void ProgressBar::Update(const DownloadProgress& p) {
  std::unique_lock lock(mutex_);
  latest_ = p;
  if (!started_) {
    started_ = true;
    try {
      painter_ = std::jthread([this](const std::stop_token& stop) { Paint(stop); });
    } catch (const std::system_error&) {
      // No thread to be had (a user's process limit): drawn here, as seldom as the painter would.
      escapes_ = TerminalTakesEscapes(out_);
    }
  }
  if (painter_.joinable()) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < nextInlineDraw_) return;
  nextInlineDraw_ = now + kDrawEvery;
  DrawLatest(lock);
}

void ProgressBar::Paint(const std::stop_token& stop) {
  // Here, not in Update: a console may take long to answer its first request.
  escapes_ = TerminalTakesEscapes(out_);
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    DrawLatest(lock);
    wake_.wait_for(lock, stop, kDrawEvery, [] { return false; });
  }
}

void ProgressBar::DrawLatest(std::unique_lock<std::mutex>& lock) {
  if (!latest_) return;
  const DownloadProgress p = *latest_;
  const int percent = PercentOf(p);
  const bool resized = TerminalResized();
  if (percent == lastPercent_ && p.phase == lastPhase_ && !resized) return;
  lastPercent_ = percent;
  lastPhase_ = p.phase;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  lock.unlock();  // the transfer goes on while the terminal takes the line
  std::string line = "\r" + Line(p, elapsed, TerminalColumns(out_));
  if (escapes_) {
    line += "\x1b[K";  // clears what a longer line drawn before a resize left to the right
  } else if (line.size() < lastLength_) {
    line += std::string(lastLength_ - line.size(), ' ');
  }
  lastLength_ = line.size();
  WriteToTerminal(out_, line);
  drawn_ = true;
  lock.lock();
}

void ProgressBar::Finish() {
  if (painter_.joinable()) {
    painter_.request_stop();
    painter_.join();
  }
  std::unique_lock lock(mutex_);
  DrawLatest(lock);  // the end as it was, 100% after a success
  if (drawn_) std::fputc('\n', out_);
  drawn_ = false;
  started_ = false;  // a bar used again starts its painter again
  nextInlineDraw_ = {};
}

}  // namespace mardiko
