#include "fleet_view.h"

#include <system_error>
#include <utility>

#include "device/messages.h"
#include "exit_codes.h"
#include "fleet_table.h"
#include "json_output.h"
#include "outcomes.h"
#include "platform/os_services.h"
#include "platform/terminal.h"
#include "printable_text.h"
#include "progress_bar.h"
#include "report_json.h"

namespace mardiko {

namespace {

// The message as one line: the success text's second line is for the window.
std::string OneLine(const std::string& message) {
  const std::size_t end = message.find('\n');
  return end == std::string::npos ? message : message.substr(0, end);
}

}  // namespace

FleetView::FleetView(FleetMode mode, std::FILE* out, FleetLog* log, UnitTrace trace, bool progress)
    : mode_(mode), out_(out), log_(log), trace_(std::move(trace)), progress_(progress) {
  if (mode_ != FleetMode::Table) return;
  try {
    // Started in the body, when every member is initialized, because Paint uses the mutex and the
    // lines right away.
    painter_ = std::jthread([this](const std::stop_token& stop) { Paint(stop); });
  } catch (const std::system_error&) {
    // No thread to be had: the workers' calls draw the table, as seldom as the painter would.
    drawsInline_ = true;
  }
}

// Needs mutex_ held. An event is drawn at once, while mere progress waits until kDrawEvery has
// passed since the last drawing.
void FleetView::DrawInlineLocked(bool event) {
  if (!drawsInline_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!event && now < nextInlineDraw_) return;
  nextInlineDraw_ = now + kDrawEvery;
  changed_ = false;
  Draw(SnapshotLocked(), false);
}

FleetView::~FleetView() {
  // The painter uses the members, so it has to end before they are destroyed. After Summarize it
  // is no longer joinable and this is skipped.
  if (painter_.joinable()) {
    painter_.request_stop();
    painter_.join();
  }
}

std::size_t FleetView::Row(const SerialDevice& adapter) {
  const std::lock_guard lock(mutex_);
  changed_ = true;
  std::size_t row = 0;
  // A row whose unit is still to be confirmed stays its own, whoever takes its port meanwhile.
  const auto own = [&adapter](const Line& line) {
    return line.adapter.path == adapter.path && (line.stage == Stage::None || line.stage == Stage::Ended);
  };
  while (row < lines_.size() && !own(lines_[row])) ++row;
  const Line fresh{adapter, std::chrono::steady_clock::now(), {}, {}, false, {}, {}, Stage::None};
  if (row < lines_.size()) {
    lines_[row] = fresh;
  } else {
    lines_.push_back(fresh);
  }
  DrawInlineLocked(true);
  return row;
}

void FleetView::Note(const std::string& text) {
  const std::lock_guard lock(mutex_);
  PrintLocked(stderr, PrintableLines(text));
}

void FleetView::Fault(const char* outcome, const std::string& message, int exitCode) {
  const std::lock_guard lock(mutex_);
  summary_.Fault(outcome, message, exitCode);
}

void FleetView::Confirming(std::chrono::milliseconds within) {
  const std::lock_guard lock(mutex_);
  confirming_ = true;
  confirmWithin_ = within;
  summary_.Confirming();
}

void FleetView::CannotConfirm(std::size_t row, NotConfirmedReason reason) {
  const std::lock_guard lock(mutex_);
  PrintLocked(stderr, TextFor(stderr, lines_.at(row).adapter.path) + ": " + std::string(CannotConfirmText(reason)));
}

void FleetView::Returned(std::size_t row, const SerialDevice& adapter) {
  const std::lock_guard lock(mutex_);
  Line& line = lines_.at(row);
  line.adapter = adapter;  // where the unit is now
  line.stage = Stage::Asking;
  line.note.clear();
  changed_ = true;
  if (mode_ == FleetMode::Lines) {
    PrintLocked(out_, TextFor(out_, adapter.path) + ": plugged in again, asking its version (USB serial " +
                          TextFor(out_, adapter.serial) + ")");
  }
  DrawInlineLocked(true);
}

void FleetView::Confirmed(std::size_t row, const AdapterReport& report) {
  const auto now = std::chrono::system_clock::now();  // the log's record and the JSON name one time
  {
    const std::lock_guard lock(mutex_);
    Line& line = lines_.at(row);
    line.stage = Stage::Ended;
    line.report = report;
    changed_ = true;
    summary_.AddConfirmation(report);
    if (mode_ == FleetMode::JsonLines) PrintLocked(out_, FleetFlashJson(report, trace_, now).dump());
    if (mode_ == FleetMode::Lines) {
      const Confirmation& confirmation = *report.confirmation;
      const bool good = confirmation.outcome == ConfirmOutcome::Confirmed;
      std::FILE* const stream = good ? out_ : stderr;
      const std::string& port = confirmation.asked ? confirmation.returnedOn.path : report.adapter.path;
      std::string text = TextFor(stream, port) + ": ";
      const std::string said = TextFor(stream, ConfirmationText(confirmation, confirmWithin_));
      switch (confirmation.outcome) {
        case ConfirmOutcome::Confirmed:
          text += "confirmed: " + said;
          break;
        case ConfirmOutcome::VersionMismatch:
          text += "version mismatch: " + said + " (expected " + TextFor(stream, report.expected.value_or("")) + ")";
          break;
        case ConfirmOutcome::NotConfirmed:
          text += "not confirmed: " + said;
          break;
      }
      PrintLocked(stream, text);
    }
    DrawInlineLocked(true);
  }
  Post(report, now);
}

void FleetView::Post(const AdapterReport& report, std::chrono::system_clock::time_point time) {
  // The record goes to the log's writer with no lock held that another worker takes. A busy
  // adapter gets its record too: the line's log tells of every unit it could not take.
  if (log_ != nullptr && log_->IsOpen()) {
    log_->Post(report, time, TextFor(stderr, report.adapter.path));
  }
}

void FleetView::Unplugged(std::size_t row) {
  const std::lock_guard lock(mutex_);
  Line& line = lines_.at(row);
  if (line.stage == Stage::Flashed) line.stage = Stage::Waiting;
  line.note = "unplugged";
  changed_ = true;
  if (mode_ == FleetMode::Lines) PrintLocked(out_, TextFor(out_, line.adapter.path) + ": " + line.note);
  DrawInlineLocked(true);
}

void FleetView::Claimed(std::size_t index) {
  const std::lock_guard lock(mutex_);
  Line& line = lines_.at(index);
  line.flashing = true;
  // A note left here would hide the coming result. The old report is not cleared, so another
  // attempt on the port has to go through Row first.
  line.note.clear();
  line.throttle = {};
  line.start = std::chrono::steady_clock::now();
  changed_ = true;
  if (mode_ == FleetMode::Lines) {
    PrintLocked(out_, TextFor(out_, line.adapter.path) + ": flashing" +
                          (line.adapter.serial.empty() ? std::string{}
                                                       : " (USB serial " + TextFor(out_, line.adapter.serial) + ")"));
  }
  DrawInlineLocked(true);
}

void FleetView::Progress(std::size_t index, const DownloadProgress& progress) {
  const std::lock_guard lock(mutex_);
  Line& line = lines_.at(index);
  line.progress = progress;
  changed_ = true;
  // A line every few hundred bytes at most: the worker waits on the pipe no longer than that.
  if (mode_ == FleetMode::JsonLines && progress_ && line.throttle.Due(progress)) {
    PrintLocked(out_, ProgressJson(JsonText(line.adapter.path), progress).dump());
  }
  DrawInlineLocked(false);
}

void FleetView::Finished(std::size_t index, const AdapterReport& report) {
  const auto now = std::chrono::system_clock::now();  // the log's record and the JSON name one time
  bool record = false;
  {
    const std::lock_guard lock(mutex_);
    Line& line = lines_.at(index);
    line.flashing = false;
    line.report = report;
    changed_ = true;
    summary_.Add(report);
    // A unit to be confirmed is recorded once its confirmation has ended, in one record.
    const bool toConfirm = confirming_ && !report.Busy() && report.Succeeded();
    if (toConfirm) line.stage = Stage::Flashed;
    record = !toConfirm;

    if (mode_ == FleetMode::JsonLines) {
      if (record) PrintLocked(out_, FleetFlashJson(report, trace_, now).dump());
    } else if (mode_ == FleetMode::Lines) {
      const bool good = report.Busy() || report.outcome == DownloadOutcome::Success;
      std::FILE* const stream = good ? out_ : stderr;
      const std::string port = TextFor(stream, line.adapter.path) + ": ";
      if (report.Busy()) {
        PrintLocked(stream, port + std::string(kBusyNotFlashed));
      } else if (FailedPhaseName(report.outcome) != nullptr) {
        PrintLocked(stream, port + "failed in " + PhaseLabel(report.phase) + ": " + TextFor(stream, report.message));
      } else {
        PrintLocked(stream, port + TextFor(stream, OneLine(report.message)));
      }
    }
    DrawInlineLocked(true);
  }
  if (record) Post(report, now);
}

int FleetView::Summarize(const char* command) {
  if (painter_.joinable()) {
    painter_.request_stop();
    painter_.join();
  }
  // Every record on the disk before the run is summed up.
  const bool logFailed = log_ != nullptr && log_->IsOpen() && log_->Finish() > 0;
  const std::lock_guard lock(mutex_);
  if (logFailed) summary_.LogFailed();
  if (mode_ == FleetMode::Table) Draw(SnapshotLocked(), true);
  if (mode_ == FleetMode::JsonLines) {
    PrintLocked(out_, summary_.ToJson(command, lines_.size(), true).dump());
  } else {
    PrintLocked(out_, summary_.FlashLine());
    if (!summary_.FaultMessage().empty()) PrintLocked(stderr, PrintableLines(summary_.FaultMessage()));
  }
  return summary_.ExitCode();
}

std::vector<TableRow> FleetView::SnapshotLocked() const {
  const auto now = std::chrono::steady_clock::now();
  std::vector<TableRow> rows;
  rows.reserve(lines_.size());
  for (const Line& line : lines_) {
    TableRow row;
    row.port = PrintableText(line.adapter.path);
    row.serial = PrintableText(line.adapter.serial);
    row.result = line.note;
    auto elapsed = now - line.start;
    if (line.progress) {
      row.phase = PhaseLabel(line.progress->phase);
      row.bytes = line.progress->bytesSent;
    }
    if (line.report) {
      const AdapterReport& r = *line.report;
      elapsed = r.elapsed;
      row.bytes = r.bytesSent;
      row.phase = r.Busy() ? "" : PhaseLabel(r.phase);
      row.flashed = r.outcome == DownloadOutcome::Success && (line.stage == Stage::None || line.stage == Stage::Ended);
      if (line.stage != Stage::None) {
        row.result = ConfirmCell(line);
      } else if (line.note.empty()) {
        if (r.Busy()) {
          row.result = std::string(kBusyCell);
        } else if (row.flashed) {
          row.result = "success, unplug it";
        } else {
          row.result = PrintableText(OneLine(r.message));
        }
      }
    } else if (!line.flashing) {
      elapsed = {};
    }
    row.seconds = std::chrono::duration<double>(elapsed).count();
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string FleetView::ConfirmCell(const Line& line) const {
  switch (line.stage) {
    case Stage::Flashed:
      return "flashed, plug it in again";
    case Stage::Waiting:
      return "waiting to be plugged in again";
    case Stage::Asking:
      return "asking its version";
    case Stage::Ended:
    case Stage::None:
      break;
  }
  const Confirmation& confirmation = *line.report->confirmation;
  const std::string said = PrintableText(ConfirmationText(confirmation, confirmWithin_));
  switch (confirmation.outcome) {
    case ConfirmOutcome::Confirmed:
      return "confirmed: " + said;
    case ConfirmOutcome::VersionMismatch:
      return "mismatch: " + said;
    case ConfirmOutcome::NotConfirmed:
      break;
  }
  return "not confirmed: " + said;
}

void FleetView::Paint(const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    // A row being flashed shows its time running, so it is drawn anew even without news.
    bool flashing = false;
    for (const Line& line : lines_) flashing = flashing || line.flashing;
    if (changed_ || flashing) {
      // Cleared before the lock is released, so that a change made during the drawing sets it
      // again and is drawn next time.
      changed_ = false;
      const std::vector<TableRow> rows = SnapshotLocked();
      lock.unlock();  // the workers go on while the terminal takes the drawing
      Draw(rows, false);
      lock.lock();
    }
    // The predicate is always false, so only the timeout or a stop request ends the wait. mutex_
    // is free meanwhile.
    wake_.wait_for(lock, stop, kDrawEvery, [] { return false; });
  }
}

// Uses drawn_ without locking, so two drawings must not overlap: the painter draws alone, and the
// other callers hold mutex_ with no painter running.
void FleetView::Draw(const std::vector<TableRow>& rows, bool whole) {
  // Each line is cut to the terminal's width: a line that wraps takes two, and the
  // move back up would miss the table's top.
  const std::vector<std::string> lines = TableLines(rows, TerminalColumns(out_), TerminalRows(out_), whole);
  std::string screen;
  // Every line ends in a line feed, so the cursor rests below the table: after 5 lines it goes up
  // 5. The first drawing skips this, since terminals take a count of 0 as 1.
  if (drawn_ > 0) screen += "\x1b[" + std::to_string(drawn_) + "A";  // back to the table's first line
  for (const std::string& line : lines) screen += "\r\x1b[2K" + line + "\n";
  drawn_ = lines.size();
  WriteToTerminal(out_, screen);  // one write: a console takes text written piecemeal slowly
}

// Called with mutex_ held, which keeps the workers' lines whole. The last flush matters for a
// pipe, where the line would otherwise sit in the buffer.
void FleetView::PrintLocked(std::FILE* stream, const std::string& text) const {
  if (stream != out_) std::fflush(out_);  // the lines keep their order where both streams meet
  std::fprintf(stream, "%s\n", text.c_str());
  std::fflush(stream);
}

}  // namespace mardiko
