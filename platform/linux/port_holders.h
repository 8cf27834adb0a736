// Who else has a serial port: another process with the tty open, or a UUCP lock
// file (as terminal programs write them) that names it; and our own lock file
// while we hold a port.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/port_holder_lookup.h"

namespace mardiko {

// The folder of UUCP lock files: $MARDIKO_LOCK_DIR when set, else /run/lock.
std::string UucpLockFolder();

// The lock files that may stand for the tty at path: LCK.. and the device's name
// below /dev (ttyACM0; pts_3 for /dev/pts/3), first for the device the path's
// links end at (the one we write), then for the path as given, when that differs
// (/dev/serial/by-id/...): programs name their lock files either way.
std::vector<std::string> UucpLockFiles(const std::string& path);

// Another process (among those this user may see) that has the tty open that
// fd, our own descriptor opened from path, reached; else the live process that a
// lock file names for it. A lock file that names this process, or a process
// that is gone, holds nothing. fd must come from OpenDeviceNode (opener_census.h).
std::optional<PortHolder> FindPortHolder(const std::string& path, int fd);

// The live process that a lock file names for the tty at path, or a lock file
// that can't be read (garbage, a folder, a FIFO), which holds the port too.
std::optional<PortHolder> LockFileHolder(const std::string& path);

// Another process (among those this user may see) with the tty at path open
// now; this process's own descriptors don't count. Costs no look at /proc
// while nobody else opened the tty since the last one (opener_census.h).
std::optional<PortHolder> OtherProcessWithPortOpen(const std::string& path);

// Removes every lock file this process holds that still names it. Safe in a
// signal handler: a process that is ending at once leaves no lock behind.
void RemoveOwnUucpLocksNow();

// Our lock file for a port we hold, removed again when the object goes.
class UucpLock {
 public:
  enum class Result { Taken, HeldByOther, NotPossible };
  // Writes this process's pid into the lock file of the tty at path, replacing
  // a stale one, never a live one of another process (then *holder tells who).
  // NotPossible: the lock folder is missing or not ours to write; the port is
  // then held without a lock file.
  Result Take(const std::string& path, PortHolder* holder);
  ~UucpLock();
  UucpLock() = default;
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;

  struct Entry;  // one place in the list of our locks that RemoveOwnUucpLocksNow reads

 private:
  void Register();
  std::string file_;        // set while the lock is ours
  Entry* entry_ = nullptr;  // file_'s place in that list
};

}  // namespace mardiko
