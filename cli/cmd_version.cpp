#include "commands.h"

void AddVersionCommand(CLI::App& app, int& exitCode) {
  app.add_subcommand("version", "(not built yet)")->callback([&exitCode] { exitCode = kExitUsage; });
}
