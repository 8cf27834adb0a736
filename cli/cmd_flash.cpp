#include <atomic>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "console_box.h"
#include "device/device_port.h"
#include "device/download.h"
#include "fleet_flash.h"
#include "json_output.h"
#include "json_progress.h"
#include "outcomes.h"
#include "platform/os_services.h"
#include "platform/port_watch.h"
#include "platform/serial_port.h"
#include "progress_bar.h"
#include "serial_option.h"
#include "signature_options.h"

namespace mardiko {

namespace {

struct FlashArgs {
  std::string file;
  std::string port;
  bool portGiven = false;  // --port was given, even as an empty path
  bool quiet = false;
  bool json = false;
  bool progress = false;  // with json: progress objects before the result
  SignatureArgs signature;
};

// A file whose signature is refused is never loaded, and no port is opened.
int RefuseUnsigned(const FlashArgs& args, const SignatureVerdict& verdict) {
  if (args.json) {
    PrintJson({{"command", "flash"},
               {"outcome", kOutcomeSignatureRefused},
               {"phase", nullptr},
               {"cause", nullptr},
               {"file", JsonText(args.file)},
               {"port", args.portGiven ? JsonText(args.port) : Json(nullptr)},
               {"bytesAcknowledged", 0},
               {"message", JsonText(verdict.message)},
               {"exitCode", kExitLoadFailed}});
  } else {
    std::fprintf(stderr, "%s\n", verdict.message.c_str());
  }
  return kExitLoadFailed;
}

// A lock file that names no process (garbage, a folder, a FIFO) holds the port
// for good, and only its name tells the user what to remove: "busy: another
// program holds it: lock file /run/lock/LCK..ttyACM0", as `ports` says it.
// Empty for every other holder, which the system's own tools show.
std::string HolderHint(const std::string& path) {
  const std::optional<PortHolding> holding = FindPortHolding(path);
  if (!holding || holding->pid != 0 || holding->lockFile.empty()) return {};
  return "busy: another program holds it: lock file " + holding->lockFile;
}

// An administrator's program can open the port in spite of the exclusive open,
// and write into the transfer: one that still has it open is told of.
std::string OtherOpenerWarning(const std::string& path) {
  PortHolding holder;
  if (path.empty() || FindOtherOpener(path, &holder) != OtherOpener::Found) return {};
  const std::string who = holder.program.empty() ? "pid " + std::to_string(holder.pid)
                                                 : holder.program + " (pid " + std::to_string(holder.pid) + ")";
  return "another program had " + path + " open during the transfer: " + who;
}

std::atomic<bool> g_flashInterrupted{false};

int RunFlash(const FlashArgs& args) {
  const SignatureVerdict signature = CheckFirmwareSignature(args.signature, args.file);
  if (!signature.passed) return RefuseUnsigned(args, signature);
  RecordingMessageBox box;
  DownloadOptions options;
  if (args.portGiven) options.portPath = SerialPortPath(args.port);  // progress and result name it alike
  FailureCause cause;
  options.cause = &cause;
  // Ctrl-C, a request to terminate or a hang-up stops the transfer between two
  // pieces, so its end is told and the lock file goes.
  const InterruptWatch interrupts(g_flashInterrupted);
  options.cancel = &g_flashInterrupted;

  ProgressBar bar(stderr);
  if (!args.quiet && IsTerminal(stderr)) {
    options.progress = [&bar](const DownloadProgress& p) { bar.Update(p); };
  }
  // Progress is told for acknowledged pieces only: bytes that went out unanswered
  // (a refused self start command) are not counted.
  std::size_t bytesAcknowledged = 0;
  DownloadPhase reached = DownloadPhase::SelfStart;
  ProgressThrottle throttle;
  {
    auto draw = options.progress;
    options.progress = [draw, &bytesAcknowledged, &reached, &args, &options, &throttle](const DownloadProgress& p) {
      bytesAcknowledged = p.bytesSent;
      reached = p.phase;
      if (args.json && args.progress && throttle.Due(p)) {
        PrintJson(ProgressJson(JsonTextOrNull(options.portPath), p));
        std::fflush(stdout);  // a program follows it as it comes
      }
      if (draw) draw(p);
    };
  }

  DevicePort port(box);
  const DownloadOutcome outcome = RunFirmwareDownload(args.file, port, box, options);
  bar.Finish();

  const int code = ExitCodeOf(outcome);
  const std::string message = box.Last();
  const std::optional<std::string> portPath =
      port.IsOpen() ? std::optional<std::string>(port.OpenedPath()) : options.portPath;
  const bool busy = outcome == DownloadOutcome::OpenFailed && port.LastOpenError() == OpenError::Busy;
  const std::string hint = busy && options.portPath ? HolderHint(*options.portPath) : std::string{};
  const std::string warning = port.IsOpen() ? OtherOpenerWarning(port.OpenedPath()) : std::string{};
  if (args.json) {
    const char* phase = outcome == DownloadOutcome::Interrupted ? PhaseName(reached) : FailedPhaseName(outcome);
    Json object = {{"command", "flash"},
                   {"outcome", OutcomeName(outcome)},
                   {"phase", phase != nullptr ? Json(phase) : Json(nullptr)},
                   {"file", JsonText(args.file)},
                   {"port", JsonTextOrNull(portPath)},
                   {"bytesAcknowledged", bytesAcknowledged},
                   {"message", JsonText(message)},
                   {"cause", CauseJson(cause)},
                   {"exitCode", code}};
    if (!hint.empty()) object["hint"] = JsonText(hint);
    if (!warning.empty()) object["warning"] = JsonText(warning);
    if (signature.checked) {
      object["signatureKeyId"] = signature.keyId;
      object["trustedComment"] = JsonText(signature.trustedComment);
    }
    PrintJson(object);
  } else {
    std::fprintf(outcome == DownloadOutcome::Success ? stdout : stderr, "%s\n", message.c_str());
    if (!hint.empty()) std::fprintf(stderr, "%s: %s\n", options.portPath->c_str(), hint.c_str());
    if (!warning.empty()) std::fprintf(stderr, "warning: %s\n", warning.c_str());
  }
  return code;
}

}  // namespace

void AddFlashCommand(CLI::App& app, int& exitCode) {
  auto args = std::make_shared<FlashArgs>();
  auto fleet = std::make_shared<FleetFlashArgs>();
  auto all = std::make_shared<bool>(false);
  auto operatorName = std::make_shared<std::string>();
  auto station = std::make_shared<std::string>();
  CLI::App* cmd = app.add_subcommand(
      "flash",
      "Writes the first 16 KB of a firmware file (Intel HEX or S-record) to the adapter. With --json,\n"
      "bytesAcknowledged counts the bytes the adapter acknowledged, of " +
          std::to_string(kDownloadTotalBytes) +
          ".\n"
          "With --all, every adapter present at once; with --watch, each adapter as it is plugged in. An\n"
          "adapter that another program holds is passed over as busy, not failed. With\n"
          "several adapters the exit code is the most serious of 1, 2 and 3 among them.\n" +
          ExitCodesHelp({{kExitOk},
                         {kExitLoadFailed},
                         {kExitNoAdapter},
                         {kExitDeviceFailed, "the transfer failed or was interrupted"},
                         {kExitWriteFailed, "the log could not be written"},
                         {kExitUsage},
                         {kExitInternal}}));
  cmd->add_option("FILE", args->file, "Intel HEX or S-record firmware file")->required();
  CLI::Option* portOption = cmd->add_option("--port", fleet->ports,
                                            "open this serial port instead of finding the adapter; may be given "
                                            "several times to flash those ports at once")
                                ->allow_extra_args(false);
  CLI::Option* allOption = cmd->add_flag("--all", *all, "flash every adapter present at once, one worker per adapter");
  AddSerialOption(*cmd, fleet->serials,
                  "flash the adapter with this USB serial number, found by discovery; may be given several\n"
                  "times; with --watch, flash only the adapters of these serial numbers")
      ->excludes(portOption)
      ->excludes(allOption);
  CLI::Option* watchOption =
      cmd->add_flag("--watch", fleet->watch,
                    "flash the adapters present, then each one as it is plugged in, until Ctrl-C or --count");
  cmd->add_option("--count", fleet->count, "with --watch: end after this many adapters were flashed")
      ->check(CLI::Range(1, std::numeric_limits<int>::max()))
      ->needs(watchOption);
  cmd->add_option("--log", fleet->log,
                  "with --all, --watch, --serial or several --port: append one JSON record per adapter result to\n"
                  "this file");
  CLI::Option* operatorOption =
      cmd->add_option("--operator", *operatorName,
                      "with several adapters: name the operator in each --log record and adapter's JSON object")
          ->type_name("NAME");
  CLI::Option* stationOption =
      cmd->add_option("--station", *station,
                      "with several adapters: name the station in each --log record and adapter's JSON object")
          ->type_name("NAME");
  cmd->add_flag("--quiet", args->quiet, "no progress bar");
  AddSignatureOptions(*cmd, args->signature);
  CLI::Option* jsonOption =
      cmd->add_flag("--json", args->json,
                    "print one JSON object with the outcome instead of the message; with several adapters, one\n"
                    "object per adapter and a summary object, one per line");
  cmd->add_flag("--progress", args->progress,
                "with --json: progress objects before the results, at each phase change and every tenth of the bytes")
      ->needs(jsonOption);
  cmd->callback([args, fleet, all, portOption, operatorName, station, operatorOption, stationOption, &exitCode] {
    if (operatorOption->count() > 0) fleet->operatorName = *operatorName;
    if (stationOption->count() > 0) fleet->station = *station;
    // Adapters picked by serial number go the fleet's way, one of them too.
    if (*all || fleet->watch || fleet->ports.size() > 1 || !fleet->serials.empty()) {
      fleet->file = args->file;
      fleet->json = args->json;
      fleet->progress = args->progress;
      fleet->signature = args->signature;
      exitCode = RunFleetFlash(*fleet);
      return;
    }
    // What only the records and the adapters' objects of several adapters carry.
    constexpr const char* kNeedsFleet = "needs --all, --watch, --serial or several --port";
    if (!fleet->log.empty()) throw CLI::ValidationError("--log", kNeedsFleet);
    for (const CLI::Option* option : {operatorOption, stationOption}) {
      if (option->count() > 0) throw CLI::ValidationError(option->get_name(), kNeedsFleet);
    }
    args->portGiven = portOption->count() > 0;
    if (args->portGiven) args->port = fleet->ports.front();
    exitCode = RunFlash(*args);
  });
}

}  // namespace mardiko
