#pragma once

#include <optional>
#include <string>
#include <vector>

#include "signature_options.h"

namespace mardiko {

// flash --all, several --port, and --watch: every adapter at once.
struct FleetFlashArgs {
  std::string file;
  std::vector<std::string> ports;    // explicit ports; empty: discovery
  std::vector<std::string> serials;  // --serial: only discovery's adapters with these USB serial numbers
  bool watch = false;
  int count = 0;  // --watch ends after this many successes; 0: until Ctrl-C
  bool json = false;
  bool progress = false;                    // with json: progress objects before the results
  std::string log;                          // empty: no log
  std::optional<std::string> operatorName;  // --operator, into each record
  std::optional<std::string> station;       // --station, into each record
  SignatureArgs signature;
  bool recordVersion = false;           // --record-version: each adapter's version before its flash
  bool confirm = false;                 // --confirm: each update confirmed when the unit comes back
  std::optional<std::string> expected;  // --expect: the version a unit must answer to be confirmed
  int confirmWithinSeconds = 60;        // --confirm-within
};

int RunFleetFlash(const FleetFlashArgs& args);

// "PORT: the adapter runs another firmware version (expected TEXT)" on stderr, after the answer.
void PrintMismatch(const std::string& prefix, const std::string& expected);

// version --all, several --port, --serial; expected: --expect.
int RunFleetVersion(const std::vector<std::string>& ports, const std::vector<std::string>& serials, bool json,
                    const std::optional<std::string>& expected);

}  // namespace mardiko
