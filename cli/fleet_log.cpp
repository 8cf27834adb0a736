#include "fleet_log.h"

#include "report_json.h"

namespace mardiko {

std::string FleetLog::Open(const std::string& path) {
  path_ = path;
  return file_.Open(path);
}

std::string FleetLog::Append(const AdapterReport& report, std::chrono::system_clock::time_point time) {
  return file_.Append(LogRecordJson(report, trace_, time).dump() + "\n");
}

}  // namespace mardiko
