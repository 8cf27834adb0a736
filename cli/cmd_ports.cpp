#include "commands.h"

void AddPortsCommand(CLI::App& app, int& exitCode) {
  app.add_subcommand("ports", "(not built yet)")->callback([&exitCode] { exitCode = kExitUsage; });
}
