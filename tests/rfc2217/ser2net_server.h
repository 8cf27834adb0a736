// A real port server for the tests: ser2net in the foreground, exporting one
// device over Telnet with the COM-PORT-OPTION on a free local TCP port.
#pragma once

#include <sys/types.h>

#include <string>

#include "support/temp_dir.h"

// Where ser2net is installed; empty when it isn't.
std::string Ser2netProgram();

// A local TCP port that nothing listens on (the system's choice, just released).
int FreeTcpPort();

class Ser2net {
 public:
  // Starts ser2net exporting device (options: lines added under the
  // connection's "options:") and waits until it listens. Throws when it can't.
  explicit Ser2net(const std::string& device, const std::string& options = "");
  ~Ser2net();  // stops it
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;

  // "rfc2217://127.0.0.1:PORT": one address, so that every client meets the same listener
  std::string Address() const;
  int Port() const { return port_; }
  // Ends it at once, as a crash or a pulled network cable would.
  void Kill();
  // What it printed, for failure messages.
  std::string Log() const;

 private:
  TempDir dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};
