#include "option_values.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include "platform/os_services.h"

namespace mardiko {

namespace {

// What an option's value is, as its messages name it. An option missing here
// keeps every rule, with "a value" for its noun.
struct ValueKind {
  std::string_view option;  // its long name
  std::string_view name;    // its value's name, as the synopsis writes it
  std::string_view noun;    // what its value is, in a message
  bool mayBeEmpty = false;
  bool readWhole = false;  // a file read from start to end
};

constexpr ValueKind kValueKinds[] = {
    // An empty --port is a path to open that can't be opened (exit 2): it was
    // never a request to find the adapter, so it switches nothing off.
    {"--port", "PORT", "a port", true, false},
    {"--serial", "SERIAL", "a USB serial number", false, false},
    {"--count", "N", "a count", false, false},
    {"--log", "LOG", "a log file's name", false, false},
    {"--output", "OUT", "an output file's name", false, false},
    {"--require-signature", "PUBKEY", "a public key file's name", false, true},
    {"--signature", "SIG", "a signature file's name", false, true},
    {"--operator", "NAME", "an operator's name", false, false},
    {"--station", "NAME", "a station's name", false, false},
    {"--expect", "TEXT", "a firmware version", false, false},
    {"--confirm-within", "SECONDS", "a number of seconds", false, false},
};

constexpr ValueKind kAnyValue = {"", "the value", "a value", false, false};

const ValueKind& KindOf(const CLI::Option& option) {
  for (const std::string& name : option.get_lnames()) {
    for (const ValueKind& kind : kValueKinds) {
      if (kind.option.substr(2) == name) return kind;
    }
  }
  return kAnyValue;
}

bool IsBlank(std::string_view value) {
  return value.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

std::vector<std::string> DashedNames(const CLI::Option& option) {
  std::vector<std::string> names;
  for (const std::string& name : option.get_snames()) names.push_back("-" + name);
  for (const std::string& name : option.get_lnames()) names.push_back("--" + name);
  return names;
}

}  // namespace

struct OptionValueRules::State {
  struct Checked {
    const CLI::Option* option;
    std::vector<std::string> names;  // dashes and all, the long one last
    const ValueKind* kind;
  };
  std::vector<std::string> arguments;  // those before a "--"
  std::set<std::string> optionNames;   // every option's names, dashes and all
  std::vector<Checked> checked;        // the options that take a value
  std::string refusal;

  bool IsOptionName(std::string_view value) const {
    const std::string_view name = value.substr(0, value.find('='));
    return name.size() > 1 && name[0] == '-' && optionNames.count(std::string(name)) > 0;
  }

  // The name of the option that value came after as an argument of its own;
  // empty when it came with '=' or joined to a short name (-o./out).
  std::string NameBefore(const std::vector<std::string>& names, const std::string& value) const {
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
      if (arguments[i + 1] == value && std::find(names.begin(), names.end(), arguments[i]) != names.end()) {
        return arguments[i];
      }
    }
    return {};
  }

  // Why value can't be the value of the option of these names; empty when it can.
  std::string Refuse(const std::vector<std::string>& names, const ValueKind& kind, const std::string& value) const {
    const std::string& longName = names.back();
    if (IsOptionName(value)) {
      if (const std::string given = NameBefore(names, value); !given.empty()) {
        return given + ": " + std::string(kind.name) + " is missing: " + value + " is an option, not a value (write " +
               longName + "=" + value + " to mean it)";
      }
    }
    if (!kind.mayBeEmpty && value.empty()) return longName + ": " + std::string(kind.noun) + " can't be empty";
    if (!kind.mayBeEmpty && IsBlank(value)) return longName + ": " + std::string(kind.noun) + " can't be blank";
    if (kind.readWhole && IsFifo(value)) {
      return longName + ": " + std::string(kind.name) + " must be a file, and " + value + " is a FIFO";
    }
    return {};
  }
};

OptionValueRules::OptionValueRules(CLI::App& app) : state_(std::make_shared<State>()) {
  std::vector<CLI::App*> commands = app.get_subcommands({});
  commands.push_back(&app);
  for (CLI::App* command : commands) {
    for (CLI::Option* option : command->get_options()) {
      for (const std::string& name : DashedNames(*option)) state_->optionNames.insert(name);
    }
  }
  for (CLI::App* command : commands) {
    for (CLI::Option* option : command->get_options()) {
      if (!option->nonpositional() || option->get_items_expected_max() == 0) continue;
      const std::size_t index = state_->checked.size();
      state_->checked.push_back({option, DashedNames(*option), &KindOf(*option)});
      const std::shared_ptr<State> state = state_;
      option->check(CLI::Validator(
          [state, index](std::string& value) {
            const State::Checked& checked = state->checked[index];
            std::string refusal = state->Refuse(checked.names, *checked.kind, value);
            // CLI11 words the message itself; the one shown is ours.
            if (!refusal.empty()) state->refusal = refusal;
            return refusal.empty() ? std::string() : refusal.substr(refusal.find(": ") + 2);
          },
          "", "OptionValue"));
    }
  }
}

void OptionValueRules::SetArguments(int argc, char** argv) {
  state_->arguments.clear();
  for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) state_->arguments.emplace_back(argv[i]);
}

std::string OptionValueRules::Refusal() const {
  if (!state_->refusal.empty()) return state_->refusal;
  // Another check of the same option (a range) may have refused the value
  // first, in its own words, or another usage error ended the parse before the
  // value was checked.
  for (const State::Checked& checked : state_->checked) {
    for (const std::string& value : checked.option->results()) {
      if (std::string refusal = state_->Refuse(checked.names, *checked.kind, value); !refusal.empty()) return refusal;
    }
    // "--log=" is no value at all to CLI11.
    for (const std::string& name : checked.names) {
      const bool given =
          std::find(state_->arguments.begin(), state_->arguments.end(), name + "=") != state_->arguments.end();
      if (given && name.size() > 2) {
        if (std::string refusal = state_->Refuse(checked.names, *checked.kind, ""); !refusal.empty()) return refusal;
      }
    }
  }
  return {};
}

const char* OptionValueRules::UnknownOptionBeforeCommand() const {
  for (const std::string& argument : state_->arguments) {
    if (argument.empty() || argument[0] != '-') return nullptr;  // the command
    if (argument != "-" && !state_->IsOptionName(argument)) return argument.c_str();
  }
  return nullptr;
}

}  // namespace mardiko
