// The portable helper services on Windows: the platform's own calls.
#include "platform/os_services.h"

#include <io.h>
#include <windows.h>

#include <bit>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace mardiko {

namespace {

std::string ErrorText(DWORD error) {
  char text[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                           sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.')) --n;
  if (n == 0) return "error " + std::to_string(error);
  return std::string(text, n);
}

// A new, empty file in folder with a name no other file has; empty on failure, with
// the last error set. One try per name: GetTempFileNameA goes on through the whole
// range of names when the folder can't be written, which takes many seconds.
std::string NewTemporaryFile(const std::string& folder) {
  std::string base = folder;
  if (!base.empty() && base.back() != '\\' && base.back() != '/' && base.back() != ':') base += '\\';
  for (unsigned attempt = 0; attempt < 16; ++attempt) {
    const std::string name = base + "mardiko-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(GetTickCount() + attempt) + ".tmp";
    const HANDLE file =
        CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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
  const std::size_t separator = path.find_last_of("\\/:");
  return separator == std::string_view::npos ? 0 : separator + 1;
}

std::string ExecutablePath() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  if (n == 0 || n >= sizeof path) return {};
  return std::string(path, n);
}

std::string UserConfigFolder() {
  const char* appData = std::getenv("APPDATA");
  if (appData == nullptr || appData[0] == '\0') return {};
  const std::string folder = appData;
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
  DeleteFileA(probe.c_str());
  return true;
}

bool IsFileWritable(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return false;
  }
  // As for folders, only an open for writing tells what the access rules allow.
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool MakeFolders(const std::string& folder) {
  std::string path = folder;
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const std::size_t parent = FileNameOffset(path);
  if (parent > 0 && path[parent - 1] != ':' && !MakeFolders(path.substr(0, parent))) return false;
  return CreateDirectoryA(path.c_str(), nullptr) != FALSE || GetLastError() == ERROR_ALREADY_EXISTS;
}

std::string ReplaceFileAtomically(const std::string& path, const void* data, std::size_t size) {
  const std::string temp = NewTemporaryFile(FolderPart(path));
  if (temp.empty()) return ErrorText(GetLastError());
  HANDLE file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
  if (error == ERROR_SUCCESS && !MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    error = GetLastError();
  }
  if (error != ERROR_SUCCESS) {
    DeleteFileA(temp.c_str());
    return ErrorText(error);
  }
  return {};
}

unsigned UsableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0 || process == 0) return 1;
  return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
}

bool IsTerminal(std::FILE* stream) {
  return _isatty(_fileno(stream)) != 0;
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
  return ConsoleColumns(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
}

int TerminalRows(std::FILE* stream) {
  return ConsoleRows(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
}

bool TerminalResized() {
  // A console sends no signal when resized: compare with the width seen last.
  static int seen = -1;
  int columns = ConsoleColumns(GetStdHandle(STD_ERROR_HANDLE));
  if (columns == 0) columns = ConsoleColumns(GetStdHandle(STD_OUTPUT_HANDLE));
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
    if (!WriteFile(out, bytes, piece, &written, nullptr)) return ErrorText(GetLastError());
    if (written == 0) return "short write";
    bytes += written;
    size -= written;
  }
  return {};
}

std::string MakeScratchFolder(std::string_view prefix) {
  char base[MAX_PATH];
  const DWORD n = GetTempPathA(sizeof base, base);
  if (n == 0 || n >= sizeof base) return {};
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string folder = std::string(base, n) + std::string(prefix) + std::to_string(GetCurrentProcessId()) +
                               "-" + std::to_string(GetTickCount() + attempt);
    if (CreateDirectoryA(folder.c_str(), nullptr)) return folder;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
  return {};
}

AppendFile::~AppendFile() {
  if (handle_ != kClosed) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::string AppendFile::Open(const std::string& path) {
  // Append access alone: the system puts every write at the end of the file.
  const HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ErrorText(GetLastError());
  if (handle_ != kClosed) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return {};
}

std::string AppendFile::Append(std::string_view text) {
  DWORD written = 0;
  if (!WriteFile(reinterpret_cast<HANDLE>(handle_), text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
    return ErrorText(GetLastError());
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
