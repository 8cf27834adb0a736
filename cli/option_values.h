#pragma once

#include <memory>
#include <string>

namespace CLI {
class App;
}

namespace mardiko {

// The rules that every option value of the command line keeps, put on every
// option of every command that takes a value, in one place:
// - a value given as the next argument that is one of the program's own options
//   (--log --json) is taken for a missing value, since a forgotten value would
//   otherwise swallow that option; --log=--json says that it is meant;
// - an empty or blank value is a usage error, but where an empty value means
//   something (--port, whose empty path is a port that can't be opened), since
//   a script's unset variable must not switch anything off;
// - a file that is read whole (the public key, the signature) can't be a FIFO,
//   whose reading could wait for a writer forever.
class OptionValueRules {
 public:
  // Call once every command and option has been added to app.
  explicit OptionValueRules(CLI::App& app);

  // The arguments as they came, before app parses them: only they tell a value
  // given as the next argument from one given with '='.
  void SetArguments(int argc, char** argv);

  // After a usage error: the message for a value that a rule refuses, which
  // then tells more than the error's own; empty when there is none.
  std::string Refusal() const;

  // The first argument before the command that looks like an option but is
  // none of the program's; null when there is none.
  const char* UnknownOptionBeforeCommand() const;

 private:
  struct State;
  std::shared_ptr<State> state_;  // shared with the checks on the options
};

}  // namespace mardiko
