#pragma once

#include <initializer_list>
#include <string>

namespace mardiko {

// Exit codes of mardiko-cli, shared by every command. Their meanings are told in
// one table (exit_codes.cpp) from which every help text is made; README.md and
// the man page list the same codes.
enum ExitCode : int {
  kExitOk = 0,
  kExitLoadFailed = 1,       // the firmware file could not be loaded
  kExitNoAdapter = 2,        // no adapter found, or the port could not be opened
  kExitDeviceFailed = 3,     // the transfer or the query failed
  kExitWriteFailed = 4,      // an output file (image -o, flash --log) could not be written
  kExitVersionMismatch = 5,  // the adapter answered another firmware version than expected
  kExitUsage = 64,           // bad usage
  kExitInternal = 70,        // an unexpected internal error
};

// One code as a command's help tells it; meaning null: the code's usual meaning.
struct ExitCodeUse {
  ExitCode code;
  const char* meaning = nullptr;
};

// "Exit codes: 0 success; 1 ...; 70 internal error." for the given codes, in
// their order.
std::string ExitCodesHelp(std::initializer_list<ExitCodeUse> codes);

// The same for every code, with the usual meanings: the program's own help.
std::string AllExitCodesHelp();

}  // namespace mardiko
