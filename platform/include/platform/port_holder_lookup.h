#pragma once

#include <optional>
#include <string>

namespace mardiko {

// Who else has a serial port, asked apart from the open itself: after an open
// refused as busy, to tell the user whom to look for, and after a transfer,
// since an administrator's program can open a port in spite of an exclusive
// open.

// Who holds a port, as far as the system tells.
struct PortHolder {
  std::string program;   // the process's name; empty when it can't be seen
  int pid = 0;           // 0 when no process is known (a lock file that names none)
  std::string lockFile;  // the lock file that holds the port; empty when found by its open port
};

// Who holds the port at path: another process with it open, or a lock file that
// names it (one that can't be read holds it too). None when nobody is seen or
// the system can't tell.
std::optional<PortHolder> FindPortHolding(const std::string& path);

enum class OtherOpener { None, Found, Unknown };

// Whether a process other than this one has the port at path open now; *holder
// tells which when Found. Unknown where the system can't tell.
OtherOpener FindOtherOpener(const std::string& path, PortHolder* holder);

}  // namespace mardiko
