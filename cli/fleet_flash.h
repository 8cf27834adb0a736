#pragma once

#include <string>
#include <vector>

#include "signature_options.h"

namespace mardiko {

// flash --all, several --port, and --watch: every adapter at once.
struct FleetFlashArgs {
  std::string file;
  std::vector<std::string> ports;  // explicit ports; empty: discovery
  bool watch = false;
  int count = 0;  // --watch ends after this many successes; 0: until Ctrl-C
  bool json = false;
  std::string log;  // empty: no log
  SignatureArgs signature;
};

int RunFleetFlash(const FleetFlashArgs& args);

// version --all, several --port.
int RunFleetVersion(const std::vector<std::string>& ports, bool json);

}  // namespace mardiko
