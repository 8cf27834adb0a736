#pragma once

#include <chrono>
#include <string>
#include <utility>

#include "device/fleet.h"
#include "json_output.h"
#include "platform/os_services.h"
#include "unit_trace.h"

namespace mardiko {

// Appends one NDJSON record per adapter result to a log that is only ever
// appended to. Each record goes out in one write, so records of concurrent
// runs never interleave.
class FleetLog {
 public:
  // "" or the system's text for the error.
  std::string Open(const std::string& path);
  bool IsOpen() const { return file_.IsOpen(); }
  const std::string& Path() const { return path_; }
  // What every record names besides its adapter: host, program, firmware, people.
  void SetTrace(UnitTrace trace) { trace_ = std::move(trace); }
  // The record of the result that ended at time; "" or the system's text for the error.
  std::string Append(const AdapterReport& report, std::chrono::system_clock::time_point time);

 private:
  AppendFile file_;
  std::string path_;
  UnitTrace trace_;
};

}  // namespace mardiko
