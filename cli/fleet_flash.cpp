// Several adapters at once: the file is read and checked once, then the job layer
// serves every adapter (or, with --watch, each one as it is plugged in) while the
// view shows what its workers tell.
#include "fleet_flash.h"

#include <atomic>
#include <cstdio>
#include <string_view>

#include "console_box.h"
#include "device/firmware.h"
#include "device/job.h"
#include "device/messages.h"
#include "exit_codes.h"
#include "fleet_summary.h"
#include "fleet_view.h"
#include "json_output.h"
#include "outcomes.h"
#include "platform/os_services.h"
#include "printable_text.h"
#include "report_json.h"
#include "terminal_style.h"
#include "unit_trace.h"

namespace mardiko {

namespace {

constexpr int kMonitorWaitMs = 100;  // how often the watch looks at Ctrl-C and its workers
// The watch also looks for new adapters this often, in case the monitor lost an event.
constexpr auto kRelistEvery = std::chrono::seconds(2);

constexpr std::string_view kMsgCannotWatch = "mardiko-cli: --watch: this system can't watch for adapters";
constexpr std::string_view kMsgWatchFailed = "mardiko-cli: --watch: watching for adapters failed";

std::atomic<bool> g_interrupted{false};

FleetMode ModeFor(bool json) {
  if (json) return FleetMode::JsonLines;
  // A terminal that can't take escapes (TERM=dumb, an older console) gets the plain lines.
  return TerminalTakesEscapes(stdout) ? FleetMode::Table : FleetMode::Lines;
}

// A failure before any adapter is touched: one message, as the single flash gives
// it, or with --json a summary with no adapter counted.
int FailEarly(bool json, const char* command, const char* outcome, const std::string& message, int code) {
  if (json) {
    PrintJson(FleetSummary::EarlyFailure(command, outcome, message, code, std::string_view(command) == "flash"));
  } else {
    std::fputs((PrintableLines(message) + "\n").c_str(), stderr);
  }
  return code;
}

// The message of an end that failed the run as a whole; empty for the others.
std::string SystemFaultMessage(const JobResult& result) {
  switch (result.end) {
    case JobEnd::CannotWatch:
      return std::string(kMsgCannotWatch);
    case JobEnd::MonitorFailed:
      return std::string(kMsgWatchFailed);
    default:
      return result.SystemFault() ? result.message : std::string{};
  }
}

Job FleetJob(JobKind kind, const std::vector<std::string>& ports, const std::vector<std::string>& serials) {
  Job job;
  job.kind = kind;
  job.targets.ports = ports;
  job.targets.serials = serials;
  job.targets.all = true;
  return job;
}

}  // namespace

void PrintMismatch(const std::string& prefix, const std::string& expected) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s%s (expected %s)\n", TextFor(stderr, prefix).c_str(),
               std::string(kMsgVersionMismatch).c_str(), TextFor(stderr, expected).c_str());
  std::fflush(stderr);
}

int RunFleetFlash(const FleetFlashArgs& args) {
  RecordingMessageBox box;
  LoadedFirmware firmware;
  FirmwareChecks checks = FirmwareChecksOf(args.signature);
  checks.sha256 = true;  // for the records and the adapters' objects
  if (const FirmwareVerdict verdict = firmware.Read(args.file, checks, box); verdict != FirmwareVerdict::Loaded) {
    return FailEarly(args.json, "flash",
                     verdict == FirmwareVerdict::SignatureRefused ? kOutcomeSignatureRefused : kOutcomeLoadFailed,
                     firmware.Message(), kExitLoadFailed);
  }

  UnitTrace trace = MakeUnitTrace(firmware);
  trace.operatorName = args.operatorName;
  trace.station = args.station;
  if (args.confirm) trace.confirmWithin = std::chrono::seconds(args.confirmWithinSeconds);
  FleetLog log;
  if (!args.log.empty()) {
    if (const std::string error = log.Open(args.log); !error.empty()) {
      return FailEarly(args.json, "flash", kOutcomeWriteFailed, "mardiko-cli: log " + args.log + ": " + error,
                       kExitWriteFailed);
    }
    log.SetTrace(trace);
  }
  FleetView view(ModeFor(args.json), stdout, args.log.empty() ? nullptr : &log, trace, args.json && args.progress);

  Job job = FleetJob(JobKind::Flash, args.ports, args.serials);
  job.targets.watch = args.watch;
  job.targets.count = static_cast<std::size_t>(args.count);
  job.firmware = &firmware;
  job.cancel = &g_interrupted;
  job.waitMs = kMonitorWaitMs;
  job.relistEvery = kRelistEvery;
  job.recordVersion = args.recordVersion;
  job.confirm = args.confirm;
  job.expected = args.expected;
  job.confirmWithin = std::chrono::seconds(args.confirmWithinSeconds);
  if (args.confirm) view.Confirming(job.confirmWithin);
  // Ctrl-C asks the workers to stop between two pieces instead of killing the
  // process in the middle of one; a second Ctrl-C still ends it at once.
  const InterruptWatch interrupts(g_interrupted);
  // The ports stay held until the program ends, as after "Start".
  const JobResult result = RunJob(job, view);
  // A watch whose monitor failed has results to show; every other fault came before any.
  if (result.SystemFault() && result.end != JobEnd::MonitorFailed) {
    return FailEarly(args.json, "flash", kOutcomeOpenFailed, SystemFaultMessage(result), kExitNoAdapter);
  }
  if (result.SystemFault()) view.Fault(kOutcomeOpenFailed, SystemFaultMessage(result), kExitNoAdapter);
  return view.Summarize("flash");
}

int RunFleetVersion(const std::vector<std::string>& ports, const std::vector<std::string>& serials, bool json,
                    const std::optional<std::string>& expected) {
  IJobObserver quiet;  // the answers are shown in the adapters' order once all are in
  Job job = FleetJob(JobKind::Version, ports, serials);
  job.expected = expected;
  const JobResult result = RunJob(job, quiet);
  if (result.SystemFault()) {
    return FailEarly(json, "version", kOutcomeOpenFailed, SystemFaultMessage(result), kExitNoAdapter);
  }
  FleetSummary summary;
  for (const AdapterReport& report : result.reports) {
    summary.Add(report);
    if (json) {
      PrintJson(FleetVersionJson(report));
    } else {
      // Answers and busy ports are results; a port that could not be asked is a failure.
      std::FILE* stream = report.Succeeded() || report.Busy() ? stdout : stderr;
      std::fflush(stdout);
      std::fprintf(stream, "%s: %s\n", TextFor(stream, report.adapter.path).c_str(),
                   report.Busy() ? std::string(kBusyHeld).c_str() : TextFor(stream, report.message).c_str());
      std::fflush(stream);
      if (report.matched == false) PrintMismatch(report.adapter.path + ": ", *expected);
    }
  }
  if (json) PrintJson(summary.ToJson("version", result.reports.size(), false));
  return summary.ExitCode();
}

}  // namespace mardiko
