#pragma once

#include <optional>
#include <string>

#include "device/download.h"
#include "platform/adapters.h"

namespace mardiko {

class DevicePort;
class IMessageBox;

enum class VersionOutcome { OpenFailed, WriteError, ReadError, Success };

struct VersionResult {
  VersionOutcome outcome = VersionOutcome::OpenFailed;
  int kind = -1;            // the answered kind code, once the kind reply was read
  int subKind = -1;         // kind 4 only
  std::string versionText;  // bounded to 48 characters
  std::string line;         // the shown line on success
  SerialDevice adapter;     // the port asked, once it was opened (found by discovery or given)
  // Why the failed exchange of a WriteError or ReadError failed; None when
  // the replies came whole but named no kind this program knows.
  FailureCause cause;
};

struct VersionOptions {
  std::optional<std::string> portPath;  // opens this path instead of discovering
};

// The whole "F/W Ver." job: open, kind request, follow-up, version reply, the
// port closed on every path, exactly one message through box.
VersionResult QueryFirmwareVersion(DevicePort& port, IMessageBox& box, const VersionOptions& options = {});

}  // namespace mardiko
