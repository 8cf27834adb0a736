// Interface list of a test build of the device-setup module: the paths in
// MARDIKO_TEST_INTERFACE_PATHS, one per line, in that order, for any class.
#include <cstdlib>
#include <sstream>

#include "interface_list.h"

bool ListInterfacePaths(const std::string& /*classText*/, std::vector<std::string>& paths) {
  paths.clear();
  const char* listed = std::getenv("MARDIKO_TEST_INTERFACE_PATHS");
  if (listed == nullptr) return false;
  std::istringstream lines(listed);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) paths.push_back(line);
  }
  return true;
}
