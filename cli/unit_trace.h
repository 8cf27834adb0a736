#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "json_output.h"

namespace mardiko {

// What traces a flashed unit besides its adapter: this host and program, the
// firmware by its contents, and who flashed it where. The same fields go into
// each log record and each adapter's JSON object.
struct UnitTrace {
  std::string host;     // empty when the system can't tell
  std::string version;  // this program's
  std::string file;     // the path as it was given
  std::string fullPath;
  std::string sha256;                         // of the file's bytes as they were loaded; empty when unreadable
  std::uint32_t crc32 = 0;                    // of the 16 KB sent
  std::optional<std::string> operatorName;    // --operator, as given
  std::optional<std::string> station;         // --station, as given
  std::chrono::milliseconds confirmWithin{};  // --confirm: the time a unit had to come back
  bool signatureChecked = false;
  std::string signatureKeyId;
  std::string trustedComment;
};

class LoadedFirmware;

// The trace of this run's firmware, read once: host, version, full path, SHA-256,
// CRC-32 and signature filled in.
UnitTrace MakeUnitTrace(const LoadedFirmware& firmware);

// "2026-12-26T10:13:22Z", and the same with milliseconds: "2026-12-26T10:13:22.123Z".
std::string UtcSeconds(std::chrono::system_clock::time_point time);
std::string UtcMilliseconds(std::chrono::system_clock::time_point time);

// The firmware's fields: file, fullPath, sha256 and crc32.
void AddFirmwareFields(Json& object, const UnitTrace& trace);
// host and version.
void AddHostFields(Json& object, const UnitTrace& trace);
// operator and station when given, and the signature once checked.
void AddPeopleFields(Json& object, const UnitTrace& trace);

}  // namespace mardiko
