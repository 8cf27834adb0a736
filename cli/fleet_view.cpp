#include "fleet_view.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "commands.h"
#include "json_output.h"
#include "progress_bar.h"

namespace mardiko {

namespace {

bool Failed(const AdapterReport& report) {
  return FleetExitCode(report) != kExitOk;
}

// The message as one line: the success text's second line is for the window.
std::string OneLine(const std::string& message) {
  const std::size_t end = message.find('\n');
  return end == std::string::npos ? message : message.substr(0, end);
}

std::string Crc32Text(std::uint32_t crc) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(crc));
  return text;
}

std::string UtcNow() {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

Json NullOr(const char* text) {
  return text != nullptr ? Json(text) : Json(nullptr);
}

}  // namespace

const char* OutcomeName(DownloadOutcome outcome) {
  switch (outcome) {
    case DownloadOutcome::Success:
      return "success";
    case DownloadOutcome::Interrupted:
      return "interrupted";
    case DownloadOutcome::SelfStartFailed:
    case DownloadOutcome::SelfProgramFailed:
    case DownloadOutcome::ImageDataFailed:
      return "transfer_failed";
    case DownloadOutcome::LoadFailed:
      return "load_failed";
    case DownloadOutcome::OpenFailed:
      return "open_failed";
  }
  return "";
}

const char* FailedPhaseName(DownloadOutcome outcome) {
  switch (outcome) {
    case DownloadOutcome::SelfStartFailed:
      return "self_start";
    case DownloadOutcome::SelfProgramFailed:
      return "self_program";
    case DownloadOutcome::ImageDataFailed:
      return "image_data";
    default:
      return nullptr;
  }
}

int ExitCodeOf(DownloadOutcome outcome) {
  switch (outcome) {
    case DownloadOutcome::Success:
      return kExitOk;
    case DownloadOutcome::LoadFailed:
      return kExitLoadFailed;
    case DownloadOutcome::OpenFailed:
      return kExitNoAdapter;
    default:
      return kExitDeviceFailed;  // a failed or interrupted transfer leaves the adapter unflashed
  }
}

const char* FleetOutcomeName(const AdapterReport& report) {
  return report.Busy() ? "busy" : OutcomeName(report.outcome);
}

const char* FailedPhaseName(const AdapterReport& report) {
  return FailedPhaseName(report.outcome);
}

int FleetExitCode(const AdapterReport& report) {
  return report.Busy() ? kExitOk : ExitCodeOf(report.outcome);  // a busy one is someone else's adapter
}

const char* OutcomeName(VersionOutcome outcome) {
  switch (outcome) {
    case VersionOutcome::OpenFailed:
      return "open_failed";
    case VersionOutcome::WriteError:
      return "write_error";
    case VersionOutcome::ReadError:
      return "read_error";
    case VersionOutcome::Success:
      return "success";
  }
  return "";
}

int ExitCodeOf(VersionOutcome outcome) {
  switch (outcome) {
    case VersionOutcome::Success:
      return kExitOk;
    case VersionOutcome::OpenFailed:
      return kExitNoAdapter;
    default:
      return kExitDeviceFailed;
  }
}

std::string FleetLog::Open(const std::string& path) {
  path_ = path;
  return file_.Open(path);
}

std::string FleetLog::Append(const AdapterReport& report, const std::string& fileName, std::uint32_t crc32) {
  Json record = {
      {"time", UtcNow()},
      {"port", JsonText(report.adapter.path)},
      {"serial", JsonText(report.adapter.serial)},
      {"file", JsonText(fileName)},
      {"crc32", Crc32Text(crc32)},
      {"outcome", FleetOutcomeName(report)},
      {"failedPhase", NullOr(FailedPhaseName(report))},
  };
  if (signed_) {
    record["signatureKeyId"] = keyId_;
    record["trustedComment"] = JsonText(trustedComment_);
  }
  const std::string text = record.dump() + "\n";
  return file_.Append(text);
}

FleetView::FleetView(FleetMode mode, std::FILE* out, std::string fileName, std::uint32_t crc32, FleetLog* log)
    : mode_(mode), out_(out), fileName_(std::move(fileName)), crc32_(crc32), log_(log) {}

std::size_t FleetView::Row(const AdapterInfo& adapter) {
  const std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].adapter.path != adapter.path) continue;
    lines_[i] = Line{adapter, std::chrono::steady_clock::now(), {}, {}, false, {}};
    return i;
  }
  lines_.push_back(Line{adapter, std::chrono::steady_clock::now(), {}, {}, false, {}});
  DrawLocked(true);
  return lines_.size() - 1;
}

void FleetView::Note(std::size_t row, const std::string& text) {
  const std::lock_guard lock(mutex_);
  Line& line = lines_.at(row);
  line.note = text;
  if (mode_ == FleetMode::Lines) PrintLocked(line.adapter.path + ": " + text);
  DrawLocked(true);
}

void FleetView::Claimed(std::size_t index) {
  const std::lock_guard lock(mutex_);
  Line& line = lines_.at(index);
  line.flashing = true;
  line.note.clear();
  line.start = std::chrono::steady_clock::now();
  if (mode_ == FleetMode::Lines) {
    PrintLocked(line.adapter.path + ": flashing" +
                (line.adapter.serial.empty() ? std::string{} : " (USB serial " + line.adapter.serial + ")"));
  }
  DrawLocked(true);
}

void FleetView::Progress(std::size_t index, const DownloadProgress& progress) {
  const std::lock_guard lock(mutex_);
  lines_.at(index).progress = progress;
  DrawLocked(false);
}

void FleetView::Finished(std::size_t index, const AdapterReport& report) {
  const std::lock_guard lock(mutex_);
  Line& line = lines_.at(index);
  line.flashing = false;
  line.report = report;
  if (report.Busy()) {
    ++busy_;
  } else if (Failed(report)) {
    ++failed_;
  } else {
    ++succeeded_;
  }
  exitCode_ = std::max(exitCode_, FleetExitCode(report));

  if (log_ != nullptr && log_->IsOpen() && !report.Busy()) {
    if (const std::string error = log_->Append(report, fileName_, crc32_); !error.empty()) {
      logFailed_ = true;
      std::fprintf(stderr, "mardiko-cli: log %s: %s; the result of %s is not recorded\n", log_->Path().c_str(),
                   error.c_str(), report.adapter.path.c_str());
    }
  }

  if (mode_ == FleetMode::Json) {
    const Json object = {
        {"command", "flash"},
        {"port", JsonText(report.adapter.path)},
        {"vendorId", JsonText(report.adapter.vendorId)},
        {"productId", JsonText(report.adapter.productId)},
        {"serial", JsonText(report.adapter.serial)},
        {"outcome", FleetOutcomeName(report)},
        {"phase", NullOr(FailedPhaseName(report))},
        {"bytesAcknowledged", report.bytesSent},
        {"elapsedMs", report.elapsed.count()},
        {"message", JsonText(report.message)},
        {"exitCode", FleetExitCode(report)},
    };
    PrintLocked(object.dump());
  } else if (mode_ == FleetMode::Lines) {
    std::string text = line.adapter.path + ": ";
    if (report.Busy()) {
      text += "busy: another program holds it; not flashed";
    } else if (FailedPhaseName(report) != nullptr) {
      text += std::string("failed in ") + PhaseLabel(report.phase) + ": " + report.message;
    } else {
      text += OneLine(report.message);
    }
    PrintLocked(text);
  }
  DrawLocked(true);
}

std::size_t FleetView::Succeeded() const {
  const std::lock_guard lock(mutex_);
  return succeeded_;
}

FleetView::Counts FleetView::Count() const {
  const std::lock_guard lock(mutex_);
  return Counts{succeeded_, succeeded_ + failed_ + busy_};
}

int FleetView::Summarize(const char* command) {
  const std::lock_guard lock(mutex_);
  int code = exitCode_;
  if (succeeded_ + failed_ == 0) code = kExitNoAdapter;  // nothing could be claimed
  if (code == kExitOk && logFailed_) code = kExitWriteFailed;
  DrawLocked(true, true);
  if (mode_ == FleetMode::Json) {
    const Json summary = {
        {"command", command}, {"summary", true}, {"adapters", lines_.size()}, {"succeeded", succeeded_},
        {"failed", failed_},  {"busy", busy_},   {"logFailed", logFailed_},   {"exitCode", code},
    };
    PrintLocked(summary.dump());
  } else {
    PrintLocked(std::to_string(succeeded_) + " flashed, " + std::to_string(failed_) + " failed, " +
                std::to_string(busy_) + " busy");
  }
  return code;
}

std::string FleetView::RowText(const Line& line, int portWidth, int serialWidth) const {
  const char* phase = "";
  std::size_t bytes = 0;
  std::string result = line.note;
  auto elapsed = std::chrono::steady_clock::now() - line.start;
  if (line.progress) {
    phase = PhaseLabel(line.progress->phase);
    bytes = line.progress->bytesSent;
  }
  if (line.report) {
    const AdapterReport& r = *line.report;
    elapsed = r.elapsed;
    bytes = r.bytesSent;
    phase = r.Busy() ? "" : PhaseLabel(r.phase);
    if (line.note.empty()) {
      if (r.Busy()) {
        result = "busy: held by another program";
      } else if (r.outcome == DownloadOutcome::Success) {
        result = "success, unplug it";
      } else {
        result = OneLine(r.message);
      }
    }
  } else if (!line.flashing) {
    elapsed = {};
  }
  char text[256];
  std::snprintf(text, sizeof text, "%-*s %-*s %-12s %5zu/%zu %7.1fs  %s", portWidth, line.adapter.path.c_str(),
                serialWidth, line.adapter.serial.empty() ? "-" : line.adapter.serial.c_str(), phase, bytes,
                kDownloadTotalBytes, std::chrono::duration<double>(elapsed).count(), result.c_str());
  return text;
}

void FleetView::DrawLocked(bool force, bool whole) {
  if (mode_ != FleetMode::Table) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  std::string screen;
  if (drawn_ > 0) screen += "\x1b[" + std::to_string(drawn_) + "A";  // back to the table's first line
  // The columns as wide as their longest entry, and each row cut to the terminal's
  // width: a row that wraps takes two lines, and the move back up would miss the top.
  int portWidth = 4;
  int serialWidth = 10;
  for (const Line& line : lines_) {
    portWidth = std::max(portWidth, static_cast<int>(line.adapter.path.size()));
    serialWidth = std::max(serialWidth, static_cast<int>(line.adapter.serial.size()));
  }
  const int columns = TerminalColumns(out_);
  const auto fitted = [columns](std::string text) {
    if (columns > 0 && text.size() >= static_cast<std::size_t>(columns))
      text.resize(static_cast<std::size_t>(columns - 1));
    return text;
  };
  char header[320];
  std::snprintf(header, sizeof header, "%-*s %-*s %-12s %11s %8s  %s", portWidth, "PORT", serialWidth, "USB SERIAL",
                "PHASE", "BYTES", "ELAPSED", "RESULT");
  screen += "\r\x1b[2K" + fitted(header) + "\n";
  // The move back up can't pass the top of the screen: a table taller than the
  // terminal shows the rows that still matter (not yet flashed, or failed) and says
  // how many it leaves out, until its last drawing, which shows them all.
  const int screenRows = TerminalRows(out_);
  std::vector<bool> shown(lines_.size(), true);
  std::size_t hidden = 0;
  const std::size_t room = screenRows >= 4 ? static_cast<std::size_t>(screenRows) - 3 : 1;
  if (!whole && screenRows > 0 && lines_.size() + 2 > static_cast<std::size_t>(screenRows) && lines_.size() > room) {
    hidden = lines_.size() - room;
    // The flashed rows go first, then the oldest of the rest.
    std::size_t left = hidden;
    for (int pass = 0; pass < 2 && left > 0; ++pass) {
      for (std::size_t i = 0; i < lines_.size() && left > 0; ++i) {
        const bool flashed = lines_[i].report && lines_[i].report->outcome == DownloadOutcome::Success;
        if (shown[i] && (pass == 1 || flashed)) {
          shown[i] = false;
          --left;
        }
      }
    }
  }
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (shown[i]) screen += "\r\x1b[2K" + fitted(RowText(lines_[i], portWidth, serialWidth)) + "\n";
  }
  if (hidden > 0) screen += "\r\x1b[2K" + fitted("... and " + std::to_string(hidden) + " more") + "\n";
  drawn_ = lines_.size() - hidden + 1 + (hidden > 0 ? 1 : 0);
  std::fputs(screen.c_str(), out_);
  std::fflush(out_);
}

void FleetView::PrintLocked(const std::string& text) {
  if (mode_ == FleetMode::Table) {
    // Below the table, which is then drawn anew under it.
    std::fprintf(out_, "%s\n", text.c_str());
    drawn_ = 0;
  } else {
    std::fprintf(out_, "%s\n", text.c_str());
  }
  std::fflush(out_);
}

}  // namespace mardiko
