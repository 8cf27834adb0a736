#pragma once

#include <cstdint>
#include <string>

#include "device/fleet.h"
#include "json_output.h"
#include "platform/os_services.h"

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
  // The firmware: the path as it was given, its full path and the CRC-32 of the 16 KB sent.
  void SetFirmware(std::string file, std::string fullPath, std::uint32_t crc32);
  // The firmware's signature, once checked: its key id and trusted comment go
  // into every record.
  void SetSignature(std::string keyId, std::string trustedComment);
  // "" or the system's text for the error.
  std::string Append(const AdapterReport& report);

  // The record for one adapter's result, without its time.
  Json Record(const AdapterReport& report) const;

 private:
  AppendFile file_;
  std::string path_;
  std::string firmwareFile_;
  std::string fullPath_;
  std::uint32_t crc32_ = 0;
  bool signed_ = false;
  std::string keyId_;
  std::string trustedComment_;
};

}  // namespace mardiko
