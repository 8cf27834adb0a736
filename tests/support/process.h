#pragma once

#include <string>
#include <vector>

// Runs a program to its end with its output in files, the way a user's shell would,
// without a shell in between (so no quoting of the arguments).
struct ProgramRun {
  int exitCode = -1;  // -1 when it could not be started or did not exit normally
  std::string out;    // standard output, byte for byte
  std::string err;    // standard error
};

// argv[0] is the program's path. stdin is empty; outputFolder receives the two
// capture files stdout.txt and stderr.txt.
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& outputFolder);

// Output read as text: this system's line end ("\r\n" on Windows) as "\n".
std::string AsText(const std::string& output);
