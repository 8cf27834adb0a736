#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "help_format.h"
#include "json_output.h"
#include "mardiko_version.h"
#include "option_values.h"
#include "outcomes.h"
#include "platform/os_services.h"
#include "standard_output.h"
#ifdef _WIN32
#include "platform/windows_utf8.h"
#endif

namespace mardiko {
namespace {

// The command named on the command line, or null when there is none: the first
// argument that is not an option.
const char* CommandWord(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-') return argv[i];
  }
  return nullptr;
}

// With --json a usage error is one JSON object too, since the caller reads
// standard output as JSON. Arguments after "--" are not options.
bool WantsJson(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") return false;
    if (arg == "--json") return true;
  }
  return false;
}

std::string CommandList(const CLI::App& app) {
  std::string list;
  for (const CLI::App* command : app.get_subcommands({})) {
    if (!list.empty()) list += ", ";
    list += command->get_name();
  }
  return list;
}

int UsageError(const CLI::App& app, const OptionValueRules& rules, const CLI::ParseError& error, int argc,
               char** argv) {
  std::string message = rules.Refusal();
  if (message.empty()) message = error.what();
  const char* word = CommandWord(argc, argv);
  const CLI::App* command = nullptr;
  if (word == nullptr && dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    const char* unknown = rules.UnknownOptionBeforeCommand();
    message = (unknown != nullptr ? std::string("'") + unknown + "' is not an option. " : std::string()) +
              "A command is required. The commands are: " + CommandList(app) + ".";
  } else if (word != nullptr) {
    try {
      command = app.get_subcommand(word);
    } catch (const CLI::OptionNotFound&) {
      message = std::string("'") + word + "' is not a command. The commands are: " + CommandList(app) + ".";
    }
  }
  if (WantsJson(argc, argv)) {
    PrintJson({{"command", command != nullptr ? Json(command->get_name()) : Json(nullptr)},
               {"outcome", "usage_error"},
               {"message", JsonText(message)},
               {"exitCode", kExitUsage}});
  } else {
    std::fprintf(stderr, "%s\nRun with --help for more information.\n", message.c_str());
  }
  return kExitUsage;
}

int Run(int argc, char** argv) {
  CLI::App app{
      "mardiko-cli: rewrites the firmware of a USB on-chip-debug adapter from an Intel HEX or S-record file.\n" +
          AllExitCodesHelp(),
      "mardiko-cli"};
  app.set_version_flag(
      "--version", std::string("mardiko-cli ") + MARDIKO_FILE_VERSION + " (MARDIKO Version " + MARDIKO_COMMENTS + ")");
  app.require_subcommand(1);
  // A path such as /tmp/fw.hex is an argument on every system, never a Windows-style option;
  // subcommands take the setting from here when they are added.
  app.allow_windows_style_options(false);
  app.formatter(std::make_shared<HelpFormat>());  // before the subcommands, which take it from here

  int exitCode = kExitOk;
  AddImageCommand(app, exitCode);
  AddPortsCommand(app, exitCode);
  AddFlashCommand(app, exitCode);
  AddVersionCommand(app, exitCode);
  OptionValueRules rules(app);
  rules.SetArguments(argc, argv);

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return UsageError(app, rules, e, argc, argv);
  }
  return exitCode;
}

// "/?" asks for the help, as Windows programs take it; after "--" it is an argument.
std::vector<char*> WithHelpAliases(int argc, char** argv) {
  static char help[] = "--help";
  std::vector<char*> args(argv, argv + argc);
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") break;
    if (arg == "/?") args[i] = help;
  }
  args.push_back(nullptr);
  return args;
}

// Out of memory or a broken invariant: said rather than an abort without a word;
// with --json an object too, as every other failure has. what is the exception's
// text, null when it has none.
int InternalError(int argc, char** argv, const char* what) {
  if (what != nullptr) {
    std::fprintf(stderr, "mardiko-cli: internal error: %s\n", what);
  } else {
    std::fprintf(stderr, "mardiko-cli: internal error\n");
  }
  if (!WantsJson(argc, argv)) return kExitInternal;
  try {
    PrintJson(InternalErrorJson(CommandWord(argc, argv), what));
  } catch (const std::exception&) {
    // Short of memory even for the object: the line on stderr has said it.
  }
  return kExitInternal;
}

int RunGuarded(int argc, char** argv) {
  try {
    std::vector<char*> args = WithHelpAliases(argc, argv);
    return Run(argc, args.data());
  } catch (const std::exception& e) {
    return InternalError(argc, argv, e.what());
  } catch (...) {
    return InternalError(argc, argv, nullptr);
  }
}

int Main(int argc, char** argv) {
  const int code = RunGuarded(argc, argv);
  // The exit code stays the command's: a flashed adapter is flashed, whether its
  // result could be printed or not.
  if (const std::string failure = StandardOutputFailure(); !failure.empty()) {
    std::fprintf(stderr, "mardiko-cli: standard output: %s; what was printed there is lost\n", failure.c_str());
  }
  return code;
}

}  // namespace
}  // namespace mardiko

#ifdef _WIN32
// The arguments as UTF-16, so that no name is lost to the ANSI code page; inside
// they are UTF-8, the platform opens files through the wide services, and a
// console shows the text as a pipe carries it.
int wmain(int argc, wchar_t** wargv) {
  mardiko::UseUtf8Paths();
  mardiko::UseUtf8Console();
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(mardiko::Utf8Argument(wargv[i]));
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return mardiko::Main(argc, argv.data());
}
#else
int main(int argc, char** argv) {
  // A reader of standard output or of a FIFO log that has gone fails the write
  // (said, the exit code kept) instead of killing the program mid-flash.
  std::signal(SIGPIPE, SIG_IGN);
  return mardiko::Main(argc, argv);
}
#endif
