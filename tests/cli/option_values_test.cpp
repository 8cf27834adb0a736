// The rules for option values, on the command line the program builds: every
// option of every command that takes a value, parsed in the process and
// stopped before a command runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <CLI/CLI.hpp>

#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "option_values.h"
#include "support/temp_dir.h"

namespace mardiko {
namespace {

struct Parsed {
  bool usageError = false;
  std::string refusal;                  // the rules' message
  std::vector<std::string> values;      // of the option looked at, when it parsed
  const char* unknownOption = nullptr;  // before the command
};

struct Accepted {};

// The program's command line, as main builds it.
class CommandLine {
 public:
  CommandLine() : app_("mardiko-cli"), rules_(Build(app_, exitCode_)) {}

  Parsed Parse(std::vector<std::string> args, const std::string& option = "") {
    args.insert(args.begin(), "mardiko-cli");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    rules_.SetArguments(static_cast<int>(argv.size()), argv.data());
    Parsed parsed;
    try {
      app_.parse(static_cast<int>(argv.size()), argv.data());
      ADD_FAILURE() << "a command ran";
    } catch (const Accepted&) {
      if (!option.empty()) {
        parsed.values = app_.get_subcommands().front()->get_option(option)->results();
      }
    } catch (const CLI::ParseError&) {
      parsed.usageError = true;
      parsed.refusal = rules_.Refusal();
    }
    parsed.unknownOption = rules_.UnknownOptionBeforeCommand();
    return parsed;
  }

  // Command and long name of every option that takes a value.
  std::set<std::pair<std::string, std::string>> OptionsTakingValues() {
    std::set<std::pair<std::string, std::string>> options;
    for (const CLI::App* command : app_.get_subcommands({})) {
      for (const CLI::Option* option : command->get_options()) {
        if (option->nonpositional() && option->get_items_expected_max() > 0) {
          options.insert({command->get_name(), "--" + option->get_lnames().front()});
        }
      }
    }
    return options;
  }

 private:
  static CLI::App& Build(CLI::App& app, int& exitCode) {
    app.require_subcommand(1);
    app.allow_windows_style_options(false);
    AddImageCommand(app, exitCode);
    AddPortsCommand(app, exitCode);
    AddFlashCommand(app, exitCode);
    AddVersionCommand(app, exitCode);
    // Once everything is parsed and checked, and before any command runs.
    app.parse_complete_callback([] { throw Accepted{}; });
    return app;
  }

  int exitCode_ = 0;
  CLI::App app_;
  OptionValueRules rules_;
};

struct ValueOption {
  std::string command;
  std::vector<std::string> names;        // the long one last
  std::string value;                     // what the messages call its value
  std::string noun;                      // "" where an empty value is taken
  std::vector<std::string> others = {};  // what else it needs to parse
  bool text = true;                      // any text is a value (not a number)
  bool readWhole = false;
};

const std::vector<ValueOption>& Options() {
  static const std::vector<ValueOption> options = {
      {"image", {"-o", "--output"}, "OUT", "an output file's name"},
      {"image", {"--require-signature"}, "PUBKEY", "a public key file's name", {}, true, true},
      {"image", {"--signature"}, "SIG", "a signature file's name", {"--require-signature", "k.pub"}, true, true},
      {"flash", {"--port"}, "PORT", ""},
      {"flash", {"--serial"}, "SERIAL", "a USB serial number"},
      {"flash", {"--count"}, "N", "a count", {"--watch"}, false},
      {"flash", {"--log"}, "LOG", "a log file's name"},
      {"flash", {"--operator"}, "NAME", "an operator's name"},
      {"flash", {"--station"}, "NAME", "a station's name"},
      {"flash", {"--expect"}, "TEXT", "a firmware version", {"--watch", "--confirm"}},
      {"flash", {"--confirm-within"}, "SECONDS", "a number of seconds", {"--watch", "--confirm"}, false},
      {"flash", {"--require-signature"}, "PUBKEY", "a public key file's name", {}, true, true},
      {"flash", {"--signature"}, "SIG", "a signature file's name", {"--require-signature", "k.pub"}, true, true},
      {"version", {"--port"}, "PORT", ""},
      {"version", {"--serial"}, "SERIAL", "a USB serial number"},
      {"version", {"--expect"}, "TEXT", "a firmware version"},
  };
  return options;
}

std::vector<std::string> Args(const ValueOption& o, const std::vector<std::string>& tail) {
  std::vector<std::string> args = {o.command};
  if (o.command != "version") args.emplace_back("fw.hex");
  args.insert(args.end(), o.others.begin(), o.others.end());
  args.insert(args.end(), tail.begin(), tail.end());
  return args;
}

// The table is every option there is: one added later can't go without its rules' test.
TEST(OptionValues, TheTableHoldsEveryOptionThatTakesAValue) {
  std::set<std::pair<std::string, std::string>> table;
  for (const ValueOption& o : Options()) table.insert({o.command, o.names.back()});
  EXPECT_EQ(CommandLine().OptionsTakingValues(), table);
}

// "--log --json": the value was forgotten and the next option swallowed. The
// message names the option as it was typed and the value that is missing, for
// each of the program's options that could be swallowed.
TEST(OptionValues, AnOptionGivenAsTheNextArgumentIsAMissingValue) {
  for (const ValueOption& o : Options()) {
    for (const std::string& name : o.names) {
      for (const std::string swallowed : {"--json", "--all", "-h", "--port=/dev/ttyACM0"}) {
        SCOPED_TRACE(o.command + " " + name + " " + swallowed);
        const Parsed parsed = CommandLine().Parse(Args(o, {name, swallowed}));
        EXPECT_TRUE(parsed.usageError);
        EXPECT_EQ(parsed.refusal, name + ": " + o.value + " is missing: " + swallowed +
                                      " is an option, not a value (write " + o.names.back() + "=" + swallowed +
                                      " to mean it)");
      }
    }
  }
}

// Given with '=', or joined to a short name, such a value is meant, and kept as it is; so is one
// that only looks like an option.
TEST(OptionValues, AnOptionsNameGivenWithItsOptionIsAValue) {
  for (const ValueOption& o : Options()) {
    if (!o.text) continue;
    SCOPED_TRACE(o.command + " " + o.names.back());
    for (const std::string value : {"--json", "--all"}) {
      const Parsed attached = CommandLine().Parse(Args(o, {o.names.back() + "=" + value}), o.names.back());
      EXPECT_FALSE(attached.usageError) << attached.refusal;
      EXPECT_EQ(attached.values, std::vector<std::string>{value});
    }
    const Parsed lookalike = CommandLine().Parse(Args(o, {o.names.front(), "--bogus"}), o.names.back());
    EXPECT_FALSE(lookalike.usageError) << lookalike.refusal;
    EXPECT_EQ(lookalike.values, std::vector<std::string>{"--bogus"});
  }
  const Parsed joined = CommandLine().Parse({"image", "fw.hex", "-o--json"}, "--output");
  EXPECT_FALSE(joined.usageError) << joined.refusal;
  EXPECT_EQ(joined.values, std::vector<std::string>{"--json"});
  const Parsed counted = CommandLine().Parse({"flash", "fw.hex", "--watch", "--count=--json"});
  EXPECT_TRUE(counted.usageError) << "not a number";
  EXPECT_EQ(counted.refusal, "") << "the count's own check says so";
}

// An empty or blank value is a usage error, separate or with '=': an unset variable in a script
// must not switch a check off or fall back to a default. --port takes one, as a port that can't
// be opened (given with '=', CLI11 may take it for no value at all).
TEST(OptionValues, AnEmptyOrBlankValueIsAUsageErrorButForPort) {
  for (const ValueOption& o : Options()) {
    for (const std::string value : {"", " ", "\t \n"}) {
      for (const std::vector<std::string>& given :
           {std::vector<std::string>{o.names.front(), value}, std::vector<std::string>{o.names.back() + "=" + value}}) {
        if (o.noun.empty() && given.size() == 1 && value.empty()) continue;
        SCOPED_TRACE(o.command + " " + given.front() + " [" + value + "]");
        const Parsed parsed = CommandLine().Parse(Args(o, given), o.names.back());
        if (o.noun.empty()) {
          EXPECT_FALSE(parsed.usageError) << parsed.refusal;
          EXPECT_EQ(parsed.values, std::vector<std::string>{value});
        } else {
          EXPECT_TRUE(parsed.usageError);
          EXPECT_EQ(parsed.refusal,
                    o.names.back() + ": " + o.noun + (value.empty() ? " can't be empty" : " can't be blank"));
        }
      }
    }
  }
}

// A key or a signature is read whole from a file: a FIFO is refused before anything opens it,
// where reading it could wait for a writer without end. Other options take a FIFO.
TEST(OptionValues, AFifoIsRefusedWhereAFileIsReadWhole) {
  const TempDir dir;
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const ValueOption& o : Options()) {
    if (!o.text) continue;
    SCOPED_TRACE(o.command + " " + o.names.back());
    const Parsed parsed = CommandLine().Parse(Args(o, {o.names.front(), fifo}), o.names.back());
    EXPECT_EQ(parsed.usageError, o.readWhole) << parsed.refusal;
    if (o.readWhole) {
      EXPECT_EQ(parsed.refusal, o.names.back() + ": " + o.value + " must be a file, and " + fifo + " is a FIFO");
    }
  }
}

// Before the command: an argument that is none of the program's options is named; one of them
// (--json, said before the command) is not.
TEST(OptionValues, AnUnknownOptionBeforeTheCommandIsFound) {
  EXPECT_STREQ(CommandLine().Parse({"--bogus"}).unknownOption, "--bogus");
  EXPECT_STREQ(CommandLine().Parse({"--json", "--bogus=1"}).unknownOption, "--bogus=1");
  EXPECT_EQ(CommandLine().Parse({"--json"}).unknownOption, nullptr);
  EXPECT_EQ(CommandLine().Parse({"image", "--bogus"}).unknownOption, nullptr) << "the command's own error names it";
}

}  // namespace
}  // namespace mardiko
