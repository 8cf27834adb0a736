/*
 * Asks one adapter for its kind and firmware version and tells the answer as JSON or as a line of
 * text. The callback sends --all, several ports or serial numbers to RunFleetVersion and keeps
 * only a single port or plain discovery for RunVersion. There the message box gathers the text,
 * the query returns the values, and the outcome decides the exit code and the output stream.
 */
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "console_box.h"
#include "device/device_port.h"
#include "device/version_query.h"
#include "fleet_flash.h"
#include "json_output.h"
#include "outcomes.h"
#include "printable_text.h"
#include "serial_option.h"

namespace mardiko {

namespace {

struct VersionArgs {
  std::string port;
  bool portGiven = false;  // --port was given, even as an empty path
  bool json = false;
};

int RunVersion(const VersionArgs& args) {
  RecordingMessageBox box;
  VersionOptions options;
  if (args.portGiven) options.portPath = args.port;
  DevicePort port(box);
  const VersionResult result = QueryFirmwareVersion(port, box, options);
  const int code = ExitCodeOf(result.outcome);
  const bool ok = result.outcome == VersionOutcome::Success;

  if (args.json) {
    // kind and subKind are told whenever they aren't negative, even after a failed query;
    // versionText and line only on success. port is the path asked for, so it is null when the
    // adapter was left to discovery.
    PrintJson({{"command", "version"},
               {"outcome", OutcomeName(result.outcome)},
               {"port", args.portGiven ? JsonText(args.port) : Json(nullptr)},
               {"kind", result.kind >= 0 ? Json(result.kind) : Json(nullptr)},
               {"subKind", result.subKind >= 0 ? Json(result.subKind) : Json(nullptr)},
               {"versionText", ok ? JsonText(result.versionText) : Json(nullptr)},
               {"line", ok ? JsonText(result.line) : Json(nullptr)},
               {"message", JsonText(box.Last())},
               {"exitCode", code}});
  } else {
    // The line carries the adapter's own text, which may hold control characters.
    std::fprintf(ok ? stdout : stderr, "%s\n", TextFor(ok ? stdout : stderr, box.Last()).c_str());
  }
  return code;
}

}  // namespace

void AddVersionCommand(CLI::App& app, int& exitCode) {
  auto args = std::make_shared<VersionArgs>();
  auto ports = std::make_shared<std::vector<std::string>>();
  auto all = std::make_shared<bool>(false);
  CLI::App* cmd = app.add_subcommand(
      "version",
      "Asks the adapter for its kind and firmware version and prints the version line.\n"
      "With --all, asks every adapter present and prints one line per port.\n" +
          ExitCodesHelp(
              {{kExitOk}, {kExitNoAdapter}, {kExitDeviceFailed, "the query failed"}, {kExitUsage}, {kExitInternal}}));
  // allow_extra_args(false) makes each --port take a single value, so repeating the option is the
  // way to name several.
  CLI::Option* portOption =
      cmd->add_option("--port", *ports, "open this serial port instead of finding the adapter; may be repeated")
          ->allow_extra_args(false);
  CLI::Option* allOption = cmd->add_flag("--all", *all, "ask every adapter present");
  auto serials = std::make_shared<std::vector<std::string>>();
  AddSerialOption(*cmd, *serials, "ask the adapter with this USB serial number, found by discovery; may be repeated")
      ->excludes(portOption)
      ->excludes(allOption);
  cmd->add_flag("--json", args->json,
                "print one JSON object with the outcome instead of the line; with several adapters, one\n"
                "object per adapter and a summary object, one per line");
  cmd->callback([args, ports, serials, all, portOption, &exitCode] {
    // Serial numbers have to be looked up among the adapters present, so even one goes the fleet's
    // way.
    if (*all || ports->size() > 1 || !serials->empty()) {
      exitCode = RunFleetVersion(*ports, *serials, args->json);
      return;
    }
    // At most one path is left here, and count() tells an empty path from no --port.
    args->portGiven = portOption->count() > 0;
    if (args->portGiven) args->port = ports->front();
    exitCode = RunVersion(*args);
  });
}

}  // namespace mardiko
