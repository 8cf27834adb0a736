#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// mardiko-cli run as a program of its own, its output read while it runs.
class CliProcess {
 public:
  // stdout and stderr are pipes, unless stdoutIsTerminal (a pseudo-terminal for stdout, of
  // columns width, 0 leaving the width unknown, and of rows height).
  explicit CliProcess(const std::vector<std::string>& args, bool stdoutIsTerminal = false, unsigned short columns = 0,
                      unsigned short rows = 24);
  ~CliProcess();  // kills a program that is still running
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  // Reads until stdout holds text after offset `from` (milliseconds at most); the offset just after
  // it, or npos on time-out or end of output.
  std::size_t WaitFor(const std::string& text, int timeoutMs, std::size_t from = 0);
  // The same for stderr.
  std::size_t WaitForErr(const std::string& text, int timeoutMs, std::size_t from = 0);
  void Signal(int signal) const;
  // Reads everything up to the program's end and returns its exit code (-1 when killed or
  // still running after timeoutMs).
  int Finish(int timeoutMs = 60000);

  const std::string& Out() const { return out_; }
  const std::string& Err() const { return err_; }

 private:
  bool ReadSome(int timeoutMs);
  std::size_t WaitIn(const std::string& stream, const int& fd, const std::string& text, int timeoutMs,
                     std::size_t from);
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
  std::vector<std::string> args_;
};

// A run to its end.
struct CliResult {
  int exitCode;
  std::string out;
  std::string err;
};
CliResult RunCliToEnd(const std::vector<std::string>& args);

// The lines of text, without their line ends.
std::vector<std::string> Lines(const std::string& text);
