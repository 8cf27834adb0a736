/*
 * Answers the file system questions for POSIX and runs programs with posix_spawn, their output
 * redirected to files that are read back once the child has ended.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "support/files.h"
#include "support/process.h"

extern char** environ;

bool FileNamesAreBytes() {
  return true;
}

bool FileSystemHasNamedPipes() {
  return true;
}

bool MakeNamedPipe(const std::string& path) {
  return mkfifo(path.c_str(), 0600) == 0;
}

ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& outputFolder) {
  const std::string out = outputFolder + "/stdout.txt";
  const std::string err = outputFolder + "/stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // posix_spawn wants a null-terminated array of mutable pointers; these point into argv's
  // strings, which outlive the call.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t child = 0;
  // args[0] is used as a path, without a search of PATH. The child inherits this process's
  // environment, including variables a test has set.
  const int spawned = posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ProgramRun run;
  if (spawned != 0) return run;
  int status = 0;
  // A child ended by a signal has no exit status, so exitCode keeps its -1, but its output is
  // still read.
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  run.out = ReadWholeFile(out);
  run.err = ReadWholeFile(err);
  return run;
}

std::string AsText(const std::string& output) {
  return output;
}
