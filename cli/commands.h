#pragma once

#include <CLI/CLI.hpp>

#include "exit_codes.h"

namespace mardiko {

// Each command adds its subcommand to app; its callback stores the exit code.
void AddImageCommand(CLI::App& app, int& exitCode);
void AddPortsCommand(CLI::App& app, int& exitCode);
void AddFlashCommand(CLI::App& app, int& exitCode);
void AddVersionCommand(CLI::App& app, int& exitCode);

}  // namespace mardiko
