// The portable helper services on Windows: the platform's own calls.
#include "platform/os_services.h"

#include <io.h>
#include <mbctype.h>
#include <windows.h>

#include <bit>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console_relay.h"
#include "platform/path_text.h"
#include "platform/windows_utf8.h"

namespace mardiko {

namespace {

// A new, empty file in folder with a name no other file has; empty on failure, with
// the last error set. One try per name: GetTempFileNameA goes on through the whole
// range of names when the folder can't be written, which takes many seconds.
std::string NewTemporaryFile(const std::string& folder) {
  std::string base = folder;
  if (!base.empty() && base.back() != '\\' && base.back() != '/' && base.back() != ':') base += '\\';
  for (unsigned attempt = 0; attempt < 16; ++attempt) {
    const std::string name = base + "mardiko-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(GetTickCount() + attempt) + ".tmp";
    const HANDLE file = CreateFileIn(name, GENERIC_WRITE, 0, CREATE_NEW);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return name;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return {};
  }
  return {};
}

std::string FolderPart(const std::string& path) {
  const std::size_t start = FileNameOffset(path);
  return start == 0 ? std::string(".") : path.substr(0, start);
}

}  // namespace

std::size_t MaxPathLength() {
  return MAX_PATH;
}

char PathSeparator() {
  return '\\';
}

std::size_t FileNameOffset(std::string_view path) {
  // In a double-byte ANSI code page the trail byte of a character may be 0x5C, which
  // is no backslash; UTF-8 has no such bytes.
  const bool doubleByte = !Utf8Paths();
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (doubleByte && _ismbblead(static_cast<unsigned char>(c)) && i + 1 < path.size()) {
      ++i;
    } else if (c == '\\' || c == '/' || c == ':') {
      start = i + 1;
    }
  }
  return start;
}

std::string FullPath(const std::string& path) {
  // The system's own rules (drives, UNC names, "." and ".."); the C++ library's
  // paths would take the program's UTF-8 for another encoding.
  if (path.empty()) return path;
  if (Utf8Paths()) {
    const std::wstring wide = WideText(path);
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    const DWORD n = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (n == 0 || n >= size) return path;
    return NarrowText(std::wstring_view(full.data(), n));
  }
  const DWORD size = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::string full(size, '\0');
  const DWORD n = GetFullPathNameA(path.c_str(), size, full.data(), nullptr);
  if (n == 0 || n >= size) return path;
  full.resize(n);
  return full;
}

std::string ExecutablePath() {
  if (Utf8Paths()) {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    return NarrowText(std::wstring_view(path, n));
  }
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  if (n == 0 || n >= sizeof path) return {};
  return std::string(path, n);
}

std::string UserConfigFolder() {
  std::string folder;
  if (Utf8Paths()) {
    if (const wchar_t* appData = _wgetenv(L"APPDATA")) folder = NarrowText(appData);
  } else if (const char* appData = std::getenv("APPDATA")) {
    folder = appData;
  }
  if (folder.empty()) return {};
  // Absolute: "C:\..." or "\\server\...".
  const bool absolute = (folder.size() >= 3 && folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/')) ||
                        folder.rfind("\\\\", 0) == 0;
  return absolute ? folder : std::string();
}

bool IsFolderWritable(const std::string& folder) {
  // Access rights on Windows are lists of rules that no attribute shows: making a
  // file is the one reliable test (Program Files refuses it to ordinary users).
  const std::string probe = NewTemporaryFile(folder);
  if (probe.empty()) return false;
  DeleteFileIn(probe);
  return true;
}

bool IsFileWritable(const std::string& path) {
  const DWORD attributes = FileAttributesOf(path);
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return false;
  }
  // As for folders, only an open for writing tells what the access rules allow.
  const HANDLE file =
      CreateFileIn(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool IsFifo(const std::string& path) {
  // Named pipes live apart from the files, in the pipe namespace, either slash.
  if (path.size() < 9) return false;
  std::string prefix = path.substr(0, 9);
  for (char& c : prefix) c = c == '/' ? '\\' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return prefix == "\\\\.\\pipe\\";
}

bool MakeFolders(const std::string& folder) {
  std::string path = folder;
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  if (path.empty()) return false;
  const DWORD attributes = FileAttributesOf(path);
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const std::size_t parent = FileNameOffset(path);
  if (parent > 0 && path[parent - 1] != ':' && !MakeFolders(path.substr(0, parent))) return false;
  return CreateFolderIn(path) != FALSE || GetLastError() == ERROR_ALREADY_EXISTS;
}

std::string ReplaceFileAtomically(const std::string& path, const void* data, std::size_t size) {
  const std::string temp = NewTemporaryFile(FolderPart(path));
  if (temp.empty()) return SystemErrorText(GetLastError());
  HANDLE file = CreateFileIn(temp, GENERIC_WRITE, 0, TRUNCATE_EXISTING);
  DWORD error = ERROR_SUCCESS;
  if (file == INVALID_HANDLE_VALUE) {
    error = GetLastError();
  } else {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0 && error == ERROR_SUCCESS) {
      const DWORD piece = size > 0x10000000u ? 0x10000000u : static_cast<DWORD>(size);
      DWORD written = 0;
      if (!WriteFile(file, bytes, piece, &written, nullptr) || written == 0) {
        error = GetLastError();
        if (error == ERROR_SUCCESS) error = ERROR_WRITE_FAULT;
      }
      bytes += written;
      size -= written;
    }
    if (!CloseHandle(file) && error == ERROR_SUCCESS) error = GetLastError();
  }
  // rename() of the C run-time does not replace an existing file here.
  if (error == ERROR_SUCCESS && !ReplaceFileWith(temp, path)) {
    error = GetLastError();
  }
  if (error != ERROR_SUCCESS) {
    DeleteFileIn(temp);
    return SystemErrorText(error);
  }
  return {};
}

bool IsTerminal(std::FILE* stream) {
  return RelayedConsole(stream) != nullptr || _isatty(_fileno(stream)) != 0;
}

namespace {

// Width of the console window that handle writes to; 0 when it is no console.
int ConsoleColumns(HANDLE handle) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle, &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

int ConsoleRows(HANDLE handle) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle, &info)) return 0;
  return info.srWindow.Bottom - info.srWindow.Top + 1;
}

}  // namespace

int TerminalColumns(std::FILE* stream) {
  return ConsoleColumns(ConsoleHandleOf(stream));
}

int TerminalRows(std::FILE* stream) {
  return ConsoleRows(ConsoleHandleOf(stream));
}

bool TerminalResized() {
  // A console sends no signal when resized: compare with the width seen last.
  static int seen = -1;
  int columns = ConsoleColumns(ConsoleHandleOf(stderr));
  if (columns == 0) columns = ConsoleColumns(ConsoleHandleOf(stdout));
  const bool changed = seen >= 0 && columns != seen;
  seen = columns;
  return changed;
}

std::string WriteStandardOutput(const void* data, std::size_t size) {
  std::fflush(stdout);  // keep the order of anything printed before
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const DWORD piece = size > 0x10000000u ? 0x10000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(out, bytes, piece, &written, nullptr)) return SystemErrorText(GetLastError());
    if (written == 0) return "short write";
    bytes += written;
    size -= written;
  }
  return {};
}

AppendFile::~AppendFile() {
  if (handle_ != kClosed) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::string AppendFile::Open(const std::string& path) {
  // Append access alone: the system puts every write at the end of the file.
  const HANDLE file = CreateFileIn(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) return SystemErrorText(GetLastError());
  if (handle_ != kClosed) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return {};
}

std::string AppendFile::Append(std::string_view text) {
  return AppendUnsynced(text);
}

std::string AppendFile::Sync() {
  return {};
}

std::string AppendFile::AppendUnsynced(std::string_view text) {
  DWORD written = 0;
  if (!WriteFile(reinterpret_cast<HANDLE>(handle_), text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
    return SystemErrorText(GetLastError());
  if (written != text.size()) return "short write";
  return {};
}

namespace {

std::atomic<bool>* g_interruptFlag = nullptr;

extern "C" void OnInterruptSignal(int /*signal*/) {
  // The C run-time has put the default action back: the second Ctrl-C ends the process.
  if (g_interruptFlag != nullptr) g_interruptFlag->store(true);
}

}  // namespace

InterruptWatch::InterruptWatch(std::atomic<bool>& flag) {
  flag = false;
  g_interruptFlag = &flag;
  std::signal(SIGINT, OnInterruptSignal);
  std::signal(SIGTERM, OnInterruptSignal);
}

InterruptWatch::~InterruptWatch() {
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  g_interruptFlag = nullptr;
}

}  // namespace mardiko
