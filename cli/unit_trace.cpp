#include "unit_trace.h"

#include <cstdio>

#include "device/firmware.h"
#include "mardiko_version.h"
#include "platform/os_services.h"
#include "platform/traceability.h"

namespace mardiko {

namespace {

std::string Crc32Text(std::uint32_t crc) {
  // Eight hex digits and the terminating zero; leading zeros are kept, so 0x1a2b gives "00001a2b".
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(crc));
  return text;
}

Json TextOrNull(const std::string& text) {
  return text.empty() ? Json(nullptr) : JsonText(text);
}

std::string UtcText(std::chrono::system_clock::time_point time, bool withMilliseconds) {
  using namespace std::chrono;
  // floor rounds down even before 1970, where a cast would round towards zero: -1 ms falls on
  // 1969-12-31 at 23:59:59.999, so no clock field goes negative.
  const auto ms = floor<milliseconds>(time);
  const auto day = floor<days>(ms);
  const year_month_day date{day};
  const hh_mm_ss clock{ms - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  std::string result = text;
  if (withMilliseconds) {
    std::snprintf(text, sizeof text, ".%03d", static_cast<int>(clock.subseconds().count()));
    result += text;
  }
  return result + "Z";
}

}  // namespace

UnitTrace MakeUnitTrace(const LoadedFirmware& firmware) {
  const std::string& file = firmware.Path();
  UnitTrace trace;
  trace.host = HostName();
  trace.version = MARDIKO_FILE_VERSION;
  trace.file = file;
  trace.fullPath = FullPath(file);
  trace.sha256 = firmware.Sha256();
  trace.crc32 = firmware.DownloadCrc32();
  trace.signatureChecked = firmware.SignatureChecked();
  trace.signatureKeyId = firmware.SignatureKeyId();
  trace.trustedComment = firmware.TrustedComment();
  return trace;
}

std::string UtcSeconds(std::chrono::system_clock::time_point time) {
  return UtcText(time, false);
}

std::string UtcMilliseconds(std::chrono::system_clock::time_point time) {
  return UtcText(time, true);
}

void AddFirmwareFields(Json& object, const UnitTrace& trace) {
  object["file"] = JsonText(trace.file);
  object["fullPath"] = JsonText(trace.fullPath);
  object["sha256"] = TextOrNull(trace.sha256);
  object["crc32"] = Crc32Text(trace.crc32);
}

void AddHostFields(Json& object, const UnitTrace& trace) {
  object["host"] = TextOrNull(trace.host);
  object["version"] = trace.version;
}

void AddPeopleFields(Json& object, const UnitTrace& trace) {
  // Values not given leave their keys out, unlike the null of an unknown host or SHA-256.
  if (trace.operatorName) object["operator"] = JsonText(*trace.operatorName);
  if (trace.station) object["station"] = JsonText(*trace.station);
  if (trace.signatureChecked) {
    object["signatureKeyId"] = trace.signatureKeyId;
    object["trustedComment"] = JsonText(trace.trustedComment);
  }
}

}  // namespace mardiko
