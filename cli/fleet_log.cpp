#include "fleet_log.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "outcomes.h"

namespace mardiko {

namespace {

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

std::string FleetLog::Open(const std::string& path) {
  path_ = path;
  return file_.Open(path);
}

void FleetLog::SetFirmware(std::string file, std::string fullPath, std::uint32_t crc32) {
  firmwareFile_ = std::move(file);
  fullPath_ = std::move(fullPath);
  crc32_ = crc32;
}

void FleetLog::SetSignature(std::string keyId, std::string trustedComment) {
  keyId_ = std::move(keyId);
  trustedComment_ = std::move(trustedComment);
  signed_ = true;
}

Json FleetLog::Record(const AdapterReport& report) const {
  Json record = {
      {"port", JsonText(report.adapter.path)},
      {"serial", JsonText(report.adapter.serial)},
      {"file", JsonText(firmwareFile_)},
      {"fullPath", JsonText(fullPath_)},
      {"crc32", Crc32Text(crc32_)},
      {"outcome", FleetOutcomeName(report)},
      {"failedPhase", NullOr(FailedPhaseName(report))},
  };
  if (signed_) {
    record["signatureKeyId"] = keyId_;
    record["trustedComment"] = JsonText(trustedComment_);
  }
  return record;
}

std::string FleetLog::Append(const AdapterReport& report) {
  Json record = {{"time", UtcNow()}};
  record.update(Record(report));
  return file_.Append(record.dump() + "\n");
}

}  // namespace mardiko
