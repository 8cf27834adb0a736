// Standard output and standard error on a console as UTF-16 (windows_utf8.h). The
// C run-time hands a console the program's bytes in its own way (Wine's takes each
// byte for a character), so while they are on a console the two streams write into
// one pipe, in the order written, and a thread gives the text to the console with
// WriteConsoleW. A character cut between two reads waits for its rest.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console_relay.h"
#include "platform/path_text.h"
#include "platform/windows_utf8.h"

namespace mardiko {

namespace {

struct Relay {
  HANDLE console = nullptr;  // our own handle of the console's output
  HANDLE pipe = nullptr;     // the reading end
  HANDLE thread = nullptr;
  bool out = false;  // stdout goes through it
  bool err = false;  // stderr goes through it
};

// Set once at start-up, before any other thread.
Relay g_relay;

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// How many bytes at the start of text are whole characters: a sequence that may
// still be completed by the next read stays out.
std::size_t WholeCharacters(const std::string& text) {
  const std::size_t size = text.size();
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(text[size - back]);
    if ((byte & 0xC0u) != 0x80u) {  // a lead byte or ASCII
      const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      return length > back ? size - back : size;
    }
  }
  return size;
}

void WriteToConsole(std::wstring_view text) {
  while (!text.empty()) {
    DWORD written = 0;
    const DWORD piece = text.size() > 8192 ? 8192 : static_cast<DWORD>(text.size());
    if (!WriteConsoleW(g_relay.console, text.data(), piece, &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

DWORD WINAPI RelayText(void* /*unused*/) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(g_relay.pipe, buffer, sizeof buffer, &n, nullptr) || n == 0) break;
    pending.append(buffer, n);
    const std::size_t whole = WholeCharacters(pending);
    WriteToConsole(WideOfUtf8(std::string_view(pending).substr(0, whole)));
    pending.erase(0, whole);
  }
  WriteToConsole(WideOfUtf8(pending));
  return 0;
}

// At exit: what the streams hold reaches the console before the process ends.
extern "C" void DrainRelay() {
  std::fflush(stdout);
  std::fflush(stderr);
  // The pipe ends when no descriptor writes to it any more.
  if (g_relay.out) _close(1);
  if (g_relay.err) _close(2);
  WaitForSingleObject(g_relay.thread, 5000);
}

}  // namespace

HANDLE RelayedConsole(std::FILE* stream) {
  if ((stream == stdout && g_relay.out) || (stream == stderr && g_relay.err)) return g_relay.console;
  return nullptr;
}

HANDLE ConsoleHandleOf(std::FILE* stream) {
  if (const HANDLE console = RelayedConsole(stream)) return console;
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

void UseUtf8Console() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  const bool outOnConsole = IsConsole(out);
  const bool errOnConsole = IsConsole(err);
  if (!outOnConsole && !errOnConsole) return;
  // A handle of our own: the run-time closes the streams' handles when they move to the pipe.
  HANDLE console = nullptr;
  const HANDLE process = GetCurrentProcess();
  if (!DuplicateHandle(process, outOnConsole ? out : err, process, &console, 0, FALSE, DUPLICATE_SAME_ACCESS)) return;
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0)) {
    CloseHandle(console);
    return;
  }
  const int writer = _open_osfhandle(reinterpret_cast<std::intptr_t>(writeEnd), _O_TEXT);
  if (writer < 0) {
    CloseHandle(writeEnd);
    CloseHandle(readEnd);
    CloseHandle(console);
    return;
  }
  g_relay.console = console;
  g_relay.pipe = readEnd;
  g_relay.thread = CreateThread(nullptr, 0, RelayText, nullptr, 0, nullptr);
  if (g_relay.thread == nullptr) {
    _close(writer);
    CloseHandle(readEnd);
    CloseHandle(console);
    g_relay = Relay{};
    return;
  }
  // A process has one console: both streams on it share the pipe, and their order.
  std::fflush(stdout);
  std::fflush(stderr);
  if (outOnConsole) g_relay.out = _dup2(writer, 1) == 0;
  if (errOnConsole) g_relay.err = _dup2(writer, 2) == 0;
  _close(writer);
  // Unbuffered, as on the console: the run-time would buffer a pipe, and the two
  // streams' lines would then come in another order.
  if (g_relay.out) std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (g_relay.err) std::setvbuf(stderr, nullptr, _IONBF, 0);
  std::atexit(DrainRelay);
}

}  // namespace mardiko
