#include "device/messages.h"

namespace mardiko {

std::string HolderText(const std::string& program, int pid) {
  if (!program.empty()) return program + " (pid " + std::to_string(pid) + ")";
  if (pid != 0) return "pid " + std::to_string(pid);
  return {};
}

}  // namespace mardiko
