#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <string>

#include "commands.h"
#include "mardiko_version.h"

namespace {

int Run(int argc, char** argv) {
  CLI::App app{
      "mardiko-cli: rewrites the firmware of a USB on-chip-debug adapter from an Intel HEX or S-record file.\n"
      "Exit codes: 0 success; 1 the file could not be loaded; 2 no adapter, or the port could not be opened;\n"
      "3 the transfer or query failed; 4 (image) the output could not be written; 64 bad usage;\n"
      "70 internal error.",
      "mardiko-cli"};
  app.set_version_flag(
      "--version", std::string("mardiko-cli ") + MARDIKO_FILE_VERSION + " (MARDIKO Version " + MARDIKO_COMMENTS + ")");
  app.require_subcommand(1);

  int exitCode = kExitOk;
  AddImageCommand(app, exitCode);
  AddPortsCommand(app, exitCode);
  AddFlashCommand(app, exitCode);
  AddVersionCommand(app, exitCode);

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kExitUsage;
  }
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    // Out of memory or a broken invariant: say so rather than abort without a word.
    std::fprintf(stderr, "mardiko-cli: internal error: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "mardiko-cli: internal error\n");
  }
  return 70;
}
