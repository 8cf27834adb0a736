#pragma once

#include <CLI/CLI.hpp>

// Exit codes of mardiko-cli, shared by every command.
enum ExitCode : int {
  kExitOk = 0,
  kExitLoadFailed = 1,    // the firmware file could not be loaded
  kExitNoAdapter = 2,     // no adapter found, or the port could not be opened
  kExitDeviceFailed = 3,  // the transfer or the query failed
  kExitWriteFailed = 4,   // image: the output file could not be written
  kExitUsage = 64,        // bad usage
};

// Each command adds its subcommand to app; its callback stores the exit code.
void AddImageCommand(CLI::App& app, int& exitCode);
void AddPortsCommand(CLI::App& app, int& exitCode);
void AddFlashCommand(CLI::App& app, int& exitCode);
void AddVersionCommand(CLI::App& app, int& exitCode);
