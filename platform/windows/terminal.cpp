#include "platform/terminal.h"

#include <io.h>
#include <windows.h>

#include "console_relay.h"

namespace mardiko {

bool EnableTerminalEscapes(std::FILE* stream) {
  const HANDLE handle = ConsoleHandleOf(stream);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  // An older console refuses the flag; it would show the escapes as text.
  return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void WriteToTerminal(std::FILE* stream, std::string_view text) {
  // The C library may hand an unbuffered stream's text to the console a character
  // at a time (Wine's does), each a request to the console: write it in one.
  std::fflush(stream);
  const int fd = _fileno(stream);
  while (!text.empty()) {
    const int written = _write(fd, text.data(), static_cast<unsigned>(text.size()));
    if (written <= 0) {
      // Through the stream once more, so that its error flag tells the caller.
      std::fwrite(text.data(), 1, text.size(), stream);
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace mardiko
