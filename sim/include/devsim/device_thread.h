// The simulated adapter on a descriptor it does not own, served by a background thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "devsim/record.h"
#include "devsim/script.h"

namespace devsim {

class OpenWatch;

// Plays the device on fd (a pty master, or the device end of a umockdev node), one session after
// another, until destroyed. fd is never closed here.
class DeviceThread {
 public:
  // onHangUp runs on the background thread when a session hangs up, before its record is handed
  // out; it must make the host see the hang-up (for a pty master: close it). The thread then serves
  // nothing more until Rebind().
  // watch (optional, not owned): the node's opens and closes, for a line on which the device
  // cannot see a quick close and reopen by itself (a pty master).
  DeviceThread(int fd, Config config, std::function<void()> onHangUp = {}, OpenWatch* watch = nullptr);
  ~DeviceThread();
  DeviceThread(const DeviceThread&) = delete;
  DeviceThread& operator=(const DeviceThread&) = delete;

  // The next finished session's record, in order (a host that opens and closes without sending a
  // byte makes none). On time-out (milliseconds): a record with timedOut set and one violation.
  Record WaitRecord(int timeoutMs = 30000);

  // Sessions that begin from now on use config (a session already under way keeps its own).
  // Records not yet taken are kept.
  void Reset(Config config);

  // The version text the device answers now: the configured one, or the one a completed download
  // brought (Config::versionAfterDownload).
  std::string Version() const;

  // After a hang-up: serve fd from now on, with config.
  void Rebind(int fd, Config config, OpenWatch* watch = nullptr);

  // False once a session has hung up (until Rebind).
  bool Serving() const;

 private:
  void Start(int fd);
  void Serve(int fd);

  mutable std::mutex mutex_;
  std::condition_variable recorded_;
  Config config_;
  unsigned generation_ = 0;  // counts the configs given, so a download doesn't write into a newer one
  std::deque<Record> records_;
  std::function<void()> onHangUp_;
  OpenWatch* watch_;
  bool serving_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> reconfigure_{false};  // lets an idle session pick up a new config
  std::thread thread_;
};

}  // namespace devsim
