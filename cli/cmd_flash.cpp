#include "commands.h"

void AddFlashCommand(CLI::App& app, int& exitCode) {
  app.add_subcommand("flash", "(not built yet)")->callback([&exitCode] { exitCode = kExitUsage; });
}
