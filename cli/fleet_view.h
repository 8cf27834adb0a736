#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/job.h"
#include "fleet_log.h"
#include "fleet_summary.h"
#include "fleet_table.h"
#include "json_progress.h"
#include "unit_trace.h"

namespace mardiko {

// How a fleet run is shown: a live table redrawn in place (a terminal that takes
// escapes), one plain line per event naming its port, or one JSON object per
// adapter and a summary.
enum class FleetMode { Table, Lines, JsonLines };

// The rows of a fleet run, one per adapter. The workers report into it at the
// same time and only change its rows; the table is drawn by a thread of its own
// at most ten times a second, so no transfer waits for the terminal (where no
// thread can be had, by the calling one, as seldom).
class FleetView : public IJobObserver {
 public:
  // out: results (the table, the lines, the JSON); failures of the lines go to stderr.
  // trace: what each adapter's JSON object names besides the adapter; progress: with
  // JsonLines, progress objects before each result.
  FleetView(FleetMode mode, std::FILE* out, FleetLog* log, UnitTrace trace = {}, bool progress = false);
  ~FleetView() override;
  FleetView(const FleetView&) = delete;
  FleetView& operator=(const FleetView&) = delete;

  std::size_t Row(const SerialDevice& adapter) override;
  void Unplugged(std::size_t row) override;
  void Claimed(std::size_t index) override;
  void Progress(std::size_t index, const DownloadProgress& progress) override;
  void Finished(std::size_t index, const AdapterReport& report) override;
  void Note(const std::string& text) override;  // on stderr, each line safe for a terminal
  void CannotConfirm(std::size_t row, NotConfirmedReason reason) override;
  void Returned(std::size_t row, const SerialDevice& adapter) override;
  void Confirmed(std::size_t row, const AdapterReport& report) override;

  // The run confirms each update (flash --watch --confirm): a unit flashed with success is
  // recorded once its confirmation has ended; within: the time it has to come back.
  void Confirming(std::chrono::milliseconds within);

  // The run failed as a whole after its results (see FleetSummary::Fault).
  void Fault(const char* outcome, const std::string& message, int exitCode);

  // The last drawing and the summary; returns the run's exit code.
  int Summarize(const char* command);

 private:
  // Where the confirmation of a row's unit is.
  enum class Stage {
    None,     // not confirming, or not flashed with success
    Flashed,  // to be unplugged and plugged in again
    Waiting,  // unplugged, waited for
    Asking,   // back, being asked its version
    Ended,    // confirmed, mismatched or given up: report holds how
  };
  struct Line {
    SerialDevice adapter;
    std::chrono::steady_clock::time_point start;
    std::optional<DownloadProgress> progress;
    std::optional<AdapterReport> report;
    bool flashing = false;
    std::string note;
    ProgressThrottle throttle;
    Stage stage = Stage::None;
  };
  // The report's --log record, posted with no lock held.
  void Post(const AdapterReport& report, std::chrono::system_clock::time_point time);
  std::string ConfirmCell(const Line& line) const;
  std::vector<TableRow> SnapshotLocked() const;
  void Paint(const std::stop_token& stop);
  void Draw(const std::vector<TableRow>& rows, bool whole);
  void PrintLocked(std::FILE* stream, const std::string& text) const;
  // The table drawn by the caller, where no painter thread could be had: at once for
  // an event (a row, a claim, an unplug, a result), progress as seldom as the painter.
  void DrawInlineLocked(bool event);

  mutable std::mutex mutex_;
  FleetMode mode_;
  std::FILE* out_;
  FleetLog* log_;
  UnitTrace trace_;
  bool progress_;
  std::vector<Line> lines_;
  FleetSummary summary_;
  bool confirming_ = false;
  std::chrono::milliseconds confirmWithin_{};
  bool changed_ = false;
  std::size_t drawn_ = 0;  // table lines on the screen; only the one drawer touches it
  bool drawsInline_ = false;
  std::chrono::steady_clock::time_point nextInlineDraw_;
  std::condition_variable_any wake_;
  std::jthread painter_;  // last: it starts once everything above is ready
};

}  // namespace mardiko
