// Tells when every host has closed a device node, even when one opens it again at once.
#pragma once

#include <string>

namespace devsim {

// A pty master sees the slave closed only while no one has it open: a host that closes and opens
// again before the device reads leaves no trace on the line, and its next session's bytes would
// seem to follow the last one's. The kernel's open and close events on the node are kept in order,
// so counting them shows every moment the line was closed.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path);  // throws std::system_error
  ~OpenWatch();
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  // Takes the events so far; true when, since the last call, the last open of the node was closed.
  bool ClosedSinceLast();

  // Readable when events are waiting (for poll).
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
  int opens_ = 0;
};

}  // namespace devsim
