#pragma once

#include <thread>

// The bare cost of one stop-and-wait exchange on a pseudo-terminal: a 64-byte
// write and a 1-byte answer, raw file descriptors, no layer of ours in between.
// A thread on the master end answers every 64 bytes with one zero byte.
class PtyEcho {
 public:
  PtyEcho();
  ~PtyEcho();
  PtyEcho(const PtyEcho&) = delete;
  PtyEcho& operator=(const PtyEcho&) = delete;

  // One exchange from the slave end; false when the answer did not come.
  bool Exchange();

 private:
  int master_ = -1;
  int slave_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::thread answerer_;
};
