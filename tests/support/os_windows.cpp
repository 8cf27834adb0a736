/*
 * Answers the file system questions for Windows and runs programs with CreateProcessA. Arguments
 * are quoted into one command line, output goes to files through inherited handles, and those
 * files are read after the process has ended.
 */
#include <windows.h>

#include "support/files.h"
#include "support/process.h"

bool FileNamesAreBytes() {
  return false;
}

bool FileSystemHasNamedPipes() {
  return false;
}

bool MakeNamedPipe(const std::string& /*path*/) {
  return false;
}

namespace {

// One argument as the C run-time's command-line parser reads it back: quotes
// around it, a quote escaped with a backslash, backslashes doubled before a quote.
std::string Quoted(const std::string& arg) {
  std::string text = "\"";
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are held back until the next character shows their meaning. Before a quote, one
    // backslash becomes three: two that read back as one, and one that escapes the quote. Before
    // any other character they stay as they are.
    text.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    text += c;
  }
  // Trailing backslashes stand before the closing quote, so they are doubled too; a single one
  // would escape it.
  text.append(2 * backslashes, '\\');
  return text + "\"";
}

HANDLE Inheritable(const std::string& path, DWORD access, DWORD disposition) {
  // TRUE makes the handle inheritable; without it the child could not use it as a standard stream.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& outputFolder) {
  const std::string out = outputFolder + "\\stdout.txt";
  const std::string err = outputFolder + "\\stderr.txt";
  std::string commandLine;
  for (const std::string& arg : argv) commandLine += (commandLine.empty() ? "" : " ") + Quoted(arg);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = Inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
  startup.hStdOutput = Inheritable(out, GENERIC_WRITE, CREATE_ALWAYS);
  startup.hStdError = Inheritable(err, GENERIC_WRITE, CREATE_ALWAYS);
  PROCESS_INFORMATION process{};
  // CreateProcessA takes the command line as a writable buffer, hence data(). The TRUE lets the
  // child inherit the three handles.
  const BOOL started = CreateProcessA(argv[0].c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                      &startup, &process);
  // The child has its own copies by now, so this process closes its own whether or not the start
  // succeeded.
  for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  ProgramRun run;
  if (!started) return run;
  // Until the process ends, its exit code would read as STILL_ACTIVE and the files could be
  // incomplete.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  if (GetExitCodeProcess(process.hProcess, &code)) run.exitCode = static_cast<int>(code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  run.out = ReadWholeFile(out);
  run.err = ReadWholeFile(err);
  return run;
}

std::string AsText(const std::string& output) {
  std::string text;
  text.reserve(output.size());
  for (std::size_t i = 0; i < output.size(); ++i) {
    // Only a carriage return directly before a line feed is dropped: "a\r\r\n" becomes "a\r\n",
    // and a lone one stays.
    if (output[i] == '\r' && i + 1 < output.size() && output[i + 1] == '\n') continue;
    text += output[i];
  }
  return text;
}
