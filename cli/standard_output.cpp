#include "standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mardiko {

std::string StandardOutputFailure() {
  errno = 0;
  if (std::fflush(stdout) != 0) return std::strerror(errno);
  // A line written earlier failed; its errno is gone by now.
  if (std::ferror(stdout) != 0) return "a write failed";
  return {};
}

}  // namespace mardiko
