/*
 * Turns one adapter's result into a JSON object and appends it to the log as a single line. Append
 * builds the object with Record; the host, firmware and people fields come from the trace, so
 * SetTrace and Open belong before the first Append.
 */
#include "fleet_log.h"

#include "outcomes.h"

namespace mardiko {

namespace {

Json NullOr(const char* text) {
  return text != nullptr ? Json(text) : Json(nullptr);
}

}  // namespace

std::string FleetLog::Open(const std::string& path) {
  path_ = path;
  return file_.Open(path);
}

Json FleetLog::Record(const AdapterReport& report, std::chrono::system_clock::time_point time) const {
  // "time" keeps its whole seconds, as readers of older logs expect; "timestamp" has the milliseconds.
  Json record = {{"time", UtcSeconds(time)}, {"timestamp", UtcMilliseconds(time)}};
  AddHostFields(record, trace_);
  record["port"] = JsonText(report.adapter.path);
  record["vendorId"] = JsonText(report.adapter.vendorId);
  record["productId"] = JsonText(report.adapter.productId);
  record["serial"] = JsonText(report.adapter.serial);
  AddFirmwareFields(record, trace_);
  record["outcome"] = FleetOutcomeName(report);
  record["failedPhase"] = NullOr(FailedPhaseName(report));
  record["cause"] = CauseJson(report.cause);
  record["message"] = JsonText(report.message);
  record["bytesAcknowledged"] = report.bytesSent;
  record["elapsedMs"] = report.elapsed.count();
  AddPeopleFields(record, trace_);
  return record;
}

std::string FleetLog::Append(const AdapterReport& report, std::chrono::system_clock::time_point time) {
  // dump() without an indent puts no line break in its text and escapes those inside strings, so
  // the one added here ends the record.
  return file_.Append(Record(report, time).dump() + "\n");
}

}  // namespace mardiko
