#include "commands.h"

void AddImageCommand(CLI::App& app, int& exitCode) {
  app.add_subcommand("image", "(not built yet)")->callback([&exitCode] { exitCode = kExitUsage; });
}
