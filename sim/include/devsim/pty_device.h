// A simulated adapter on a pseudo-terminal, served by a background thread, for tests.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "devsim/device_thread.h"
#include "devsim/open_watch.h"
#include "devsim/record.h"
#include "devsim/script.h"

namespace devsim {

// Opens a pty pair (both ends raw) and plays the device on its master, one session after another,
// until destroyed. A host opens SlavePath() like a serial port, and may close and open it again for
// the next session. A HangUp fault closes the master: the host sees the hang-up and the slave path
// disappears; Reset() then opens a new pty (ask SlavePath() again: the kernel
// may or may not reuse the number).
class PtyDevice {
 public:
  explicit PtyDevice(Config config = {});  // throws std::system_error when no pty can be opened
  ~PtyDevice();
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;

  std::string SlavePath() const;

  // The next finished session's record, in order (a host that opens and closes without sending a
  // byte makes none). On time-out (milliseconds): a record with timedOut set and one violation.
  Record WaitRecord(int timeoutMs = 30000);

  // Sessions that begin from now on use config. Records not yet taken are kept.
  void Reset(Config config);

  // The version text the device answers now (see DeviceThread::Version).
  std::string Version() const;

 private:
  void Open();
  void CloseMaster();

  mutable std::mutex mutex_;
  std::string slavePath_;
  int master_ = -1;
  std::unique_ptr<OpenWatch> watch_;  // the slave's opens and closes
  std::unique_ptr<DeviceThread> thread_;
};

}  // namespace devsim
