#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace mardiko {

// The operating-system services that the programs need beyond the serial port,
// discovery and settings, with one implementation per OS. Paths are
// 8-bit text as the system takes them (on Windows: see windows_utf8.h).

// The longest path the system takes, terminator included.
std::size_t MaxPathLength();

// The folder separator this system writes ('/' on Linux; '\\' on Windows, which
// reads '/' as well).
char PathSeparator();

// Where the file name of path begins: just after its last folder separator, or 0.
std::size_t FileNameOffset(std::string_view path);

// path as a full path: after the current folder when it is relative, with "."
// and ".." taken out by their text (links are not followed), in the program's
// path encoding as path is; path itself when the system can't make one.
std::string FullPath(const std::string& path);

// Full path of the running executable; empty when the system can't tell it or it
// does not fit MaxPathLength().
std::string ExecutablePath();

// The user's own folder for settings ($XDG_CONFIG_HOME, else ~/.config on Linux;
// %APPDATA% on Windows); empty when the environment names none. Only absolute
// paths count.
std::string UserConfigFolder();

// Whether folder is one of the system's folders of installed programs (the
// install prefix's bin, /usr/bin, /usr/local/bin, /bin and the like), whose
// files belong to the packages that put them there.
bool IsSystemProgramFolder(const std::string& folder);

// Whether this user can create files in folder.
bool IsFolderWritable(const std::string& folder);

// Whether this user may change the existing file path (false when there is none).
// A file that nobody may write is read-only, for an administrator too.
bool IsFileWritable(const std::string& path);

// Whether path names a FIFO (a named pipe, on Windows one under \\.\pipe\), whose
// reader may wait for a writer without end.
bool IsFifo(const std::string& path);

// Makes folder and the folders above it that are missing; new folders are private
// to the user where the system has such permissions. True when folder exists
// afterwards.
bool MakeFolders(const std::string& folder);

// Writes size bytes to path through a temporary file in the same folder that then
// replaces path, so a failure never leaves a partial file at path; the file is on
// the disk before it replaces path. A new file gets the permissions a plain
// create would give, an existing one keeps its own. A symbolic link stays and
// the file it names is replaced; a path that is not a plain file (a device, a
// FIFO) is written to in place, never replaced. Returns "" or the system's text
// for the error.
std::string ReplaceFileAtomically(const std::string& path, const void* data, std::size_t size);

// Whether stream is connected to a terminal (a console on Windows).
bool IsTerminal(std::FILE* stream);

// Columns of the terminal that stream is connected to; 0 when it is none or the
// system can't tell.
int TerminalColumns(std::FILE* stream);
// Its rows, the same way.
int TerminalRows(std::FILE* stream);

// True once for each change of the size of this process's terminal since the
// last call; changes before the first call are not seen. Cheap enough to ask on
// every redraw.
bool TerminalResized();

// Writes size bytes unchanged to standard output (no line-end translation) and
// flushes it. Returns "" or the system's text for the error.
std::string WriteStandardOutput(const void* data, std::size_t size);

// A file opened for appending records: each Append is one write at the file's
// end, so several programs may log into one file, and reaches the disk before
// it returns. A record that does not fit (a full disk) is cut back out, so the
// file always ends with a whole record. Created when missing.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  // "" or the system's text for the error.
  std::string Open(const std::string& path);
  std::string Append(std::string_view text);
  // The same write without the sync, for several records synced at once by Sync.
  std::string AppendUnsynced(std::string_view text);
  // Makes what was appended reach the disk; "" or the system's text for the error.
  std::string Sync();
  bool IsOpen() const { return handle_ != kClosed; }

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;  // a descriptor or a file handle
};

// While one lives, the first Ctrl-C (or request to terminate, or hang-up of the
// terminal) sets flag instead of ending the process; a second one ends it at
// once, once the lock files of the ports it holds are removed. One at a time.
class InterruptWatch {
 public:
  explicit InterruptWatch(std::atomic<bool>& flag);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;
};

}  // namespace mardiko
