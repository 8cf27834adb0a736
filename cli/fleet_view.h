#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/fleet.h"
#include "device/version_query.h"
#include "platform/os_services.h"

namespace mardiko {

// How a fleet run is shown: a live table redrawn in place (a terminal), one plain
// line per event naming its port, or one JSON object per adapter and a summary.
enum class FleetMode { Table, Lines, Json };

// The names shared by the lines, the JSON and the log, and by the single flash.
const char* OutcomeName(DownloadOutcome outcome);           // success, open_failed, ...
const char* FailedPhaseName(DownloadOutcome outcome);       // self_start, ...; null when none failed
int ExitCodeOf(DownloadOutcome outcome);                    // 0 for success
const char* FleetOutcomeName(const AdapterReport& report);  // the same, and busy
const char* FailedPhaseName(const AdapterReport& report);
int FleetExitCode(const AdapterReport& report);   // 0 for success and busy
const char* OutcomeName(VersionOutcome outcome);  // success, open_failed, write_error, read_error
int ExitCodeOf(VersionOutcome outcome);

// Appends one NDJSON record per adapter result to a log that is only ever
// appended to. Each record goes out in one write, so records of concurrent
// runs never interleave.
class FleetLog {
 public:
  // "" or the system's text for the error.
  std::string Open(const std::string& path);
  bool IsOpen() const { return file_.IsOpen(); }
  const std::string& Path() const { return path_; }
  // The firmware's signature, once checked: its key id and trusted comment go
  // into every record.
  void SetSignature(std::string keyId, std::string trustedComment) {
    keyId_ = std::move(keyId);
    trustedComment_ = std::move(trustedComment);
    signed_ = true;
  }
  // "" or the system's text for the error.
  std::string Append(const AdapterReport& report, const std::string& fileName, std::uint32_t crc32);

 private:
  AppendFile file_;
  std::string path_;
  bool signed_ = false;
  std::string keyId_;
  std::string trustedComment_;
};

// The rows of a fleet run, one per adapter; the workers report into it at the
// same time, so everything here holds the one lock.
class FleetView : public IFleetObserver {
 public:
  FleetView(FleetMode mode, std::FILE* out, std::string fileName, std::uint32_t crc32, FleetLog* log);

  // The row for a port: a new one, or the port's own again when it comes back.
  std::size_t Row(const AdapterInfo& adapter);
  // An event that is no adapter result, such as "plugged in" or "unplugged".
  void Note(std::size_t row, const std::string& text);

  void Claimed(std::size_t index) override;
  void Progress(std::size_t index, const DownloadProgress& progress) override;
  void Finished(std::size_t index, const AdapterReport& report) override;

  // The last drawing and the summary; returns the run's exit code.
  int Summarize(const char* command);

  std::size_t Succeeded() const;
  struct Counts {
    std::size_t succeeded = 0;
    std::size_t finished = 0;  // every adapter result, busy ones included
  };
  Counts Count() const;

 private:
  struct Line {
    AdapterInfo adapter;
    std::chrono::steady_clock::time_point start;
    std::optional<DownloadProgress> progress;
    std::optional<AdapterReport> report;
    bool flashing = false;
    std::string note;
  };
  // whole: every row, for the last drawing, which may scroll (nothing is redrawn after it).
  void DrawLocked(bool force, bool whole = false);
  std::string RowText(const Line& line, int portWidth, int serialWidth) const;
  void PrintLocked(const std::string& text);

  mutable std::mutex mutex_;
  FleetMode mode_;
  std::FILE* out_;
  std::string fileName_;
  std::uint32_t crc32_;
  FleetLog* log_;
  std::vector<Line> lines_;
  std::size_t drawn_ = 0;  // table lines on the screen
  std::chrono::steady_clock::time_point lastDraw_{};
  std::size_t succeeded_ = 0;
  std::size_t failed_ = 0;
  std::size_t busy_ = 0;
  int exitCode_ = 0;
  bool logFailed_ = false;
};

}  // namespace mardiko
