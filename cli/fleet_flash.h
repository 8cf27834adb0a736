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
};

// flash over several adapters (--all, several --port, --serial, --watch): the job
// run with the fleet's view, the log and the summary.
int RunFleetFlash(const FlashArgs& args, const LoadedFirmware& firmware, const Job& job);

// version --all, several --port, --serial.
int RunFleetVersion(const Job& job, bool json);

}  // namespace mardiko
