#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device/fleet.h"
#include "platform/os_services.h"
#include "unit_trace.h"

namespace mardiko {

// Appends one NDJSON record per adapter result to a log that is only ever
// appended to. Each record goes out in one write, so records of concurrent runs
// never interleave. The records are written and synced by a thread of the log's
// own, so that no worker waits for the disk; the records that came in while one
// sync ran are written and synced together after it. Where no thread can be had,
// the caller writes each record itself (holding no lock of anybody else's).
class FleetLog {
 public:
  FleetLog() = default;
  ~FleetLog();
  FleetLog(const FleetLog&) = delete;
  FleetLog& operator=(const FleetLog&) = delete;

  // "" or the system's text for the error.
  std::string Open(const std::string& path);
  bool IsOpen() const { return file_.IsOpen(); }
  // What every record names besides its adapter: host, program, firmware, people.
  void SetTrace(UnitTrace trace) { trace_ = std::move(trace); }

  // The record of the result that ended at time, to be written. port: the adapter's
  // port as the failure's message names it.
  void Post(const AdapterReport& report, std::chrono::system_clock::time_point time, std::string port);
  // Waits until every record posted is on the disk or has failed; returns how many
  // failed, each said on stderr.
  std::size_t Finish();

 private:
  struct Pending {
    std::string text;
    std::string port;
  };
  void Write(std::vector<Pending>& batch);
  void Serve(const std::stop_token& stop);
  void Fail(const Pending& record, const std::string& error);

  AppendFile file_;
  std::string path_;
  UnitTrace trace_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<Pending> queue_;
  bool writing_ = false;    // the writer holds a batch
  std::size_t failed_ = 0;  // records not recorded
  bool writesInline_ = false;
  std::jthread writer_;  // last: it starts once everything above is ready
};

}  // namespace mardiko
