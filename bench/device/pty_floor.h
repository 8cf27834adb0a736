#pragma once

#include <string>
#include <thread>

// The bare cost of one stop-and-wait exchange on a pseudo-terminal: a 64-byte
// write and a 1-byte answer, raw file descriptors, no layer of ours in between.
// A thread on the master end answers every 64 bytes with one zero byte; with
// imageFinalAck, one more after every 256th chunk (the image's final
// acknowledge), so the image phase of the download can run against it too.
class PtyEcho {
 public:
  explicit PtyEcho(bool imageFinalAck = false);
  ~PtyEcho();
  PtyEcho(const PtyEcho&) = delete;
  PtyEcho& operator=(const PtyEcho&) = delete;

  // One exchange from the slave end; false when the answer did not come.
  bool Exchange();
  // The slave's path, for a second opener such as our port layer.
  std::string SlavePath() const;

 private:
  int master_ = -1;
  int slave_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::thread answerer_;
};
