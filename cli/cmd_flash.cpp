/*
 * Turns the options of the flash command into a job and runs it on one adapter or several.
 * AddFlashCommand binds the options to one shared FlashArgs; after parsing, the callback checks
 * what the option rules can't express and calls RunFlash. That reads the firmware file, fills the
 * Job and passes both to RunSingleFlash or RunFleetFlash. RunSingleFlash follows the job through
 * SingleFlashView and prints its one report. The exit code comes back as the return value and the
 * callback stores it.
 */
#include <atomic>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "commands.h"
#include "console_box.h"
#include "device/download.h"
#include "device/firmware.h"
#include "device/job.h"
#include "fleet_flash.h"
#include "json_output.h"
#include "json_progress.h"
#include "number_range.h"
#include "outcomes.h"
#include "platform/os_services.h"
#include "progress_bar.h"
#include "report_json.h"
#include "serial_option.h"
#include "signature_options.h"

namespace mardiko {

namespace {

// A file whose signature is refused is never used, and no port is opened.
// The port given for one adapter, null for discovery's.
Json GivenPortJson(const FlashArgs& args) {
  return JsonTextOrNull(args.targets.GivenPort());
}

int RefuseUnsigned(const FlashArgs& args, const LoadedFirmware& firmware) {
  if (args.json) {
    PrintJson(SignatureRefusalJson(firmware, GivenPortJson(args)));
  } else {
    std::fprintf(stderr, "%s\n", firmware.Message().c_str());
  }
  return kExitLoadFailed;
}

// The bar on a terminal, and with --json --progress the progress objects.
// Progress is told for acknowledged pieces only: bytes that went out unanswered
// (a refused self start command) are not counted.
class SingleFlashView : public IJobObserver {
 public:
  // The bar is borrowed, not owned: null means no bar is drawn, otherwise it must outlive the
  // view. The port's JSON is made once here and repeated in each progress object.
  SingleFlashView(ProgressBar* bar, bool jsonProgress, Json port)
      : bar_(bar), jsonProgress_(jsonProgress), port_(std::move(port)) {}
  void Progress(std::size_t /*index*/, const DownloadProgress& progress) override {
    if (jsonProgress_ && throttle_.Due(progress)) {
      PrintJson(ProgressJson(port_, progress));
      std::fflush(stdout);  // a program follows it as it comes
    }
    if (bar_ != nullptr) bar_->Update(progress);
  }
  void Finished(std::size_t /*index*/, const AdapterReport& /*report*/) override {}

 private:
  ProgressBar* bar_;
  bool jsonProgress_;
  Json port_;
  ProgressThrottle throttle_;
};

// Given to the interrupt watch and, by address, to the job as its cancel flag, so it is atomic and
// lives as long as the program rather than one call.
std::atomic<bool> g_interrupted{false};

// One adapter: the bar or the progress objects while it runs, then its one result.
int RunSingleFlash(const FlashArgs& args, const LoadedFirmware& firmware, const Job& job) {
  // Of the load verdicts, just the refused signature is turned away here; a file that failed to
  // load for another reason still goes on to RunJob.
  if (firmware.Verdict() == FirmwareVerdict::SignatureRefused) return RefuseUnsigned(args, firmware);
  ProgressBar bar(stderr);
  // The bar goes to stderr, so it can't mix with JSON on stdout, and it is left out when stderr is
  // not a terminal or --quiet is given. Progress objects need both --json and --progress.
  SingleFlashView view(!args.quiet && IsTerminal(stderr) ? &bar : nullptr, args.json && args.progress,
                       GivenPortJson(args));
  const JobResult result = RunJob(job, view);  // the port stays held until the program ends
  bar.Finish();

  // Relies on RunJob giving at least one report for a single target: front() on an empty list is
  // undefined.
  const AdapterReport& report = result.reports.front();
  if (args.json) {
    PrintJson(SingleFlashJson(report, firmware));
  } else {
    // The outcome picks the stream of the message, while a hint or a warning goes to stderr even
    // after a success.
    std::fprintf(report.outcome == DownloadOutcome::Success ? stdout : stderr, "%s\n", report.message.c_str());
    if (!report.hint.empty()) std::fprintf(stderr, "%s: %s\n", report.adapter.path.c_str(), report.hint.c_str());
    if (!report.warning.empty()) std::fprintf(stderr, "warning: %s\n", report.warning.c_str());
  }
  return ExitCodeOf(report.outcome);
}

// The file read once, the job built from the options, and its reports shown.
int RunFlash(const FlashArgs& args) {
  // Ctrl-C, a request to terminate or a hang-up stops the transfers between two
  // pieces, so that their end is told and the lock files go; a second one ends the
  // program at once.
  const InterruptWatch interrupts(g_interrupted);
  Job job;
  job.targets = args.targets;
  // The option check keeps a given count at 1 or more; a negative one would become a huge number
  // in this cast.
  job.targets.count = static_cast<std::size_t>(args.count);
  job.cancel = &g_interrupted;
  job.recordVersion = args.recordVersion;
  job.confirm = args.confirm;
  job.expected = args.expected;
  job.confirmWithin = std::chrono::seconds(args.confirmWithinSeconds);
  FirmwareChecks checks = FirmwareChecksOf(args.signature);
  checks.sha256 = !job.targets.Single();  // for the records and the adapters' objects
  // Collects the messages of the load without printing them; the run chosen below decides where
  // and in which form a failure is told.
  RecordingMessageBox box;
  LoadedFirmware firmware;
  firmware.Read(args.file, checks, box);
  // The job holds a pointer to this local, so the firmware must stay in place until the run below
  // has returned.
  job.firmware = &firmware;
  return job.targets.Single() ? RunSingleFlash(args, firmware, job) : RunFleetFlash(args, firmware, job);
}

}  // namespace

void AddFlashCommand(CLI::App& app, int& exitCode) {
  // The options write into these objects when the command line is parsed, after this function has
  // returned; the callback's copies of the pointers keep them alive until then.
  auto args = std::make_shared<FlashArgs>();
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
          "several adapters the exit code is the most serious of 1, 2 and 3 among them (and 5, with\n"
          "--confirm).\n" +
          ExitCodesHelp({{kExitOk},
                         {kExitLoadFailed},
                         {kExitNoAdapter},
                         {kExitDeviceFailed, "the transfer failed or was interrupted, or a unit was not confirmed"},
                         {kExitWriteFailed, "the log could not be written"},
                         {kExitVersionMismatch, "a unit confirmed runs another firmware version"},
                         {kExitUsage},
                         {kExitInternal}}));
  cmd->add_option("FILE", args->file, "Intel HEX or S-record firmware file")->required();
  // A list option would otherwise take the values that follow it: in "--port A fw.hex" the file
  // name would be read as a second port and FILE would be missing. Several ports are given by
  // repeating --port.
  CLI::Option* portOption = cmd->add_option("--port", args->targets.ports,
                                            "open this serial port instead of finding the adapter; may be given "
                                            "several times to flash those ports at once")
                                ->allow_extra_args(false);
  CLI::Option* allOption =
      cmd->add_flag("--all", args->targets.all, "flash every adapter present at once, one worker per adapter");
  AddSerialOption(*cmd, args->targets.serials,
                  "flash the adapter with this USB serial number, found by discovery; may be given several\n"
                  "times; with --watch, flash only the adapters of these serial numbers")
      ->excludes(portOption)
      ->excludes(allOption);
  CLI::Option* watchOption =
      cmd->add_flag("--watch", args->targets.watch,
                    "flash the adapters present, then each one as it is plugged in, until Ctrl-C or --count");
  cmd->add_option("--count", args->count,
                  "with --watch: end after this many adapters were flashed (with --confirm: confirmed)")
      ->check(NumberRange(1, std::numeric_limits<int>::max()))
      ->needs(watchOption);
  // The needs() rules chain: --expect and --confirm-within ask for --confirm, which asks for
  // --watch, so either of them without --watch is refused too.
  CLI::Option* confirmOption =
      cmd->add_flag("--confirm", args->confirm,
                    "with --watch: confirm each update: a unit flashed is not flashed again when it is unplugged\n"
                    "and plugged in again, on any port, known by its USB serial number; its version is asked\n"
                    "instead and recorded")
          ->needs(watchOption);
  cmd->add_option("--expect", args->expected,
                  "with --confirm: the firmware version a unit must answer to be confirmed, its version text\n"
                  "alone or the whole line as shown; another answer is a version mismatch (exit 5)")
      ->type_name("TEXT")
      ->needs(confirmOption);
  // The range is 1 to 24 * 3600 = 86400 seconds, one day. The default shown in the help is the
  // value args holds at this moment.
  cmd->add_option("--confirm-within", args->confirmWithinSeconds,
                  "with --confirm: the seconds a unit has, from the end of its flash, to be plugged in again")
      ->type_name("SECONDS")
      ->check(NumberRange(1, 24 * 3600))
      ->capture_default_str()
      ->needs(confirmOption);
  cmd->add_flag("--record-version", args->recordVersion,
                "ask the adapter its version before the flash, as F/W Ver. does, and record it (versionBefore)");
  cmd->add_option("--log", args->log,
                  "with --all, --watch, --serial or several --port: append one JSON record per adapter result to\n"
                  "this file");
  // Parsed into a string of its own and copied to args only if the option was given, so that an
  // empty name differs from no name.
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
  // exitCode is held by reference, so the caller's variable must outlive the parse. The checks
  // throw before RunFlash, thus before the file is read.
  cmd->callback([args, operatorName, station, operatorOption, stationOption, &exitCode] {
    if (operatorOption->count() > 0) args->operatorName = *operatorName;
    if (stationOption->count() > 0) args->station = *station;
    // Adapters picked by serial number go the fleet's way, one of them too.
    if (args->targets.Single()) {
      // What only the records and the adapters' objects of several adapters carry.
      constexpr const char* kNeedsFleet = "needs --all, --watch, --serial or several --port";
      // needs() asks for every option it is given, while here one of several is enough, or --port
      // given twice; hence the check by hand after parsing.
      if (!args->log.empty()) throw CLI::ValidationError("--log", kNeedsFleet);
      for (const CLI::Option* option : {operatorOption, stationOption}) {
        if (option->count() > 0) throw CLI::ValidationError(option->get_name(), kNeedsFleet);
      }
    }
    exitCode = RunFlash(*args);
  });
}

}  // namespace mardiko
