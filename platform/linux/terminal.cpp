#include "platform/terminal.h"

#include <unistd.h>

namespace mardiko {

bool EnableTerminalEscapes(std::FILE* stream) {
  // A terminal here takes escapes as it is; which kind it is, TERM tells the caller.
  return isatty(fileno(stream)) == 1;
}

void WriteToTerminal(std::FILE* stream, std::string_view text) {
  // The C library writes an unbuffered stream's text in one piece.
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace mardiko
