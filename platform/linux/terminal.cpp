#include "platform/terminal.h"

#include <unistd.h>

namespace mardiko {

bool EnableTerminalEscapes(std::FILE* stream) {
  // A terminal here takes escapes as it is; which kind it is, TERM tells the caller.
  return isatty(fileno(stream)) == 1;
}

}  // namespace mardiko
