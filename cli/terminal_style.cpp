/*
 * Decides whether a stream can be redrawn in place with escape sequences.
 */
#include "terminal_style.h"

#include <cstdlib>
#include <cstring>

#include "platform/os_services.h"
#include "platform/terminal.h"

namespace mardiko {

bool TerminalTakesEscapes(std::FILE* stream) {
  if (!IsTerminal(stream)) return false;
  const char* term = std::getenv("TERM");  // NOLINT(concurrency-mt-unsafe): nothing here sets the environment
  if (term != nullptr && std::strcmp(term, "dumb") == 0) return false;
  // Comes last because it may change the console's mode, so streams already ruled out stay
  // untouched.
  return EnableTerminalEscapes(stream);
}

}  // namespace mardiko
