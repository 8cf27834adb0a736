#pragma once

#include <chrono>
#include <string>
#include <vector>

// Runs the programs under test as a user would: a separate process with pipes
// for its output, bounded in time so a hang fails the test instead of CTest.
namespace pkgtest {

struct RunResult {
  int exitCode = -1;  // -1: killed, or did not end in time
  std::string out;
  std::string err;
};

// Runs argv[0] (looked up in PATH) with stdin from /dev/null. env entries
// "NAME=VALUE" are added to (or replace in) this process's environment.
RunResult Execute(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                  std::chrono::seconds limit = std::chrono::seconds(120));

// A program left running in the background: the simulator.
class Background {
 public:
  explicit Background(const std::vector<std::string>& argv);
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // The first line of its stdout without the line feed; empty when none came in time.
  std::string FirstLine(std::chrono::milliseconds limit);
  // Waits for it to end; -1 when it did not end in time (it is then killed).
  int Wait(std::chrono::milliseconds limit);

 private:
  int pid_ = -1;
  int outFd_ = -1;
  std::string buffered_;
};

}  // namespace pkgtest
