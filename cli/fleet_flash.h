#pragma once

#include <optional>
#include <string>

#include "device/job.h"
#include "signature_options.h"

namespace mardiko {

class LoadedFirmware;

// flash's options, as the command line gives them: the targets go into the job as they are.
struct FlashArgs {
  std::string file;
  JobTargets targets;  // --port, --all, --serial, --watch; --count is set from count
  int count = 0;       // --watch ends after this many successes; 0: until Ctrl-C
  bool quiet = false;
  bool json = false;
  bool progress = false;                    // with json: progress objects before the results
  std::string log;                          // empty: no log
  std::optional<std::string> operatorName;  // --operator, into each record
  std::optional<std::string> station;       // --station, into each record
  SignatureArgs signature;
  bool recordVersion = false;           // --record-version: each adapter's version before its flash
  bool confirm = false;                 // --confirm: each update confirmed when its unit comes back
  std::optional<std::string> expected;  // --expect: the version a unit must answer to be confirmed
  int confirmWithinSeconds = 60;        // --confirm-within
};

// flash over several adapters (--all, several --port, --serial, --watch): the job
// run with the fleet's view, the log and the summary.
int RunFleetFlash(const FlashArgs& args, const LoadedFirmware& firmware, const Job& job);

// version --all, several --port, --serial.
int RunFleetVersion(const Job& job, bool json);

// "PREFIXthe adapter runs another firmware version (expected TEXT)" on stderr, after the answer.
void PrintMismatch(const std::string& prefix, const std::string& expected);

}  // namespace mardiko
