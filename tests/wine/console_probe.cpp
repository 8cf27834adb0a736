// Runs a program on this process's console and reports what it left there: whether the
// console's output took escapes before and after (VT processing), its output code page
// before and after, and the rows of the screen buffer it wrote, read back from the
// console with control characters and every character beyond ASCII escaped (\x1b,
// \xc4, \x8868: the UTF-16 code unit).
// Usage: console_probe.exe HANDLE REPORT PROGRAM [ARGS...]
//   HANDLE  console:    the program writes to the console's own handles
//           write-only: to a handle of the console opened for writing alone, whose mode
//                       the console won't tell or change (the mode needs read access)
// The screen buffer is cleared first, so the rows are the program's alone.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::wstring Quoted(const wchar_t* arg) {
  std::wstring text = L"\"";
  for (const wchar_t* c = arg; *c != 0; ++c) {
    if (*c == L'"') text += L'\\';
    text += *c;
  }
  return text + L"\"";
}

std::string Row(HANDLE console, SHORT y, SHORT width) {
  std::wstring cells(static_cast<std::size_t>(width), L' ');
  DWORD read = 0;
  ReadConsoleOutputCharacterW(console, cells.data(), static_cast<DWORD>(width), COORD{0, y}, &read);
  cells.resize(read);
  while (!cells.empty() && cells.back() == L' ') cells.pop_back();
  std::string text;
  for (const wchar_t c : cells) {
    char piece[8];
    if (c < 0x20 || c >= 0x7f) {
      std::snprintf(piece, sizeof piece, "\\x%02x", static_cast<unsigned>(c));
      text += piece;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

bool TakesEscapes(HANDLE console) {
  DWORD mode = 0;
  return GetConsoleMode(console, &mode) != 0 && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: console_probe.exe console|write-only REPORT PROGRAM [ARGS...]\n");
    return 2;
  }
  const bool writeOnly = std::wcscmp(argv[1], L"write-only") == 0;
  const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info) ||
      !GetConsoleMode(console, &mode)) {
    std::fprintf(stderr, "console_probe: not on a console\n");
    return 2;
  }
  // Escapes off to begin with: what the program finds on, it switched on itself.
  SetConsoleMode(console, mode & ~static_cast<DWORD>(ENABLE_VIRTUAL_TERMINAL_PROCESSING));
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  DWORD written = 0;
  FillConsoleOutputCharacterW(console, L' ', cells, COORD{0, 0}, &written);
  SetConsoleCursorPosition(console, COORD{0, 0});
  const bool before = TakesEscapes(console);
  const UINT codePageBefore = GetConsoleOutputCP();

  std::wstring command = Quoted(argv[3]);
  for (int i = 4; i < argc; ++i) command += L" " + Quoted(argv[i]);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  HANDLE output = INVALID_HANDLE_VALUE;
  if (writeOnly) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    output =
        CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = output;
  }
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, writeOnly, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "console_probe: can't start the program (error %lu)\n", GetLastError());
    return 2;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (output != INVALID_HANDLE_VALUE) CloseHandle(output);

  GetConsoleScreenBufferInfo(console, &info);
  std::FILE* report = _wfopen(argv[2], L"wb");
  if (report == nullptr) return 2;
  std::fprintf(report, "exit %lu\nescapes before: %s\nescapes after: %s\n", exitCode, before ? "yes" : "no",
               TakesEscapes(console) ? "yes" : "no");
  std::fprintf(report, "code page before: %u\ncode page after: %u\n", codePageBefore, GetConsoleOutputCP());
  for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
    std::fprintf(report, "row %s\n", Row(console, y, info.dwSize.X).c_str());
  }
  std::fclose(report);
  return 0;
}
