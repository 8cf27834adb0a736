// Several adapters at once: the file is read and checked once, then the job layer
// serves every adapter (or, with --watch, each one as it is plugged in) while the
// view shows what its workers tell.
#include "fleet_flash.h"

#include <cstdio>
#include <string_view>

#include "device/firmware.h"
#include "device/job.h"
#include "device/messages.h"
#include "exit_codes.h"
#include "fleet_summary.h"
#include "fleet_view.h"
#include "json_output.h"
#include "outcomes.h"
#include "printable_text.h"
#include "report_json.h"
#include "terminal_style.h"
#include "unit_trace.h"

namespace mardiko {

namespace {

constexpr std::string_view kMsgCannotWatch = "mardiko-cli: --watch: this system can't watch for adapters";
constexpr std::string_view kMsgWatchFailed = "mardiko-cli: --watch: watching for adapters failed";

FleetMode ModeFor(bool json) {
  if (json) return FleetMode::JsonLines;
  // A terminal that can't take escapes (TERM=dumb, an older console) gets the plain lines.
  return TerminalTakesEscapes(stdout) ? FleetMode::Table : FleetMode::Lines;
}

// A failure before any adapter is touched: one message, as the single flash gives
// it, or with --json a summary with no adapter counted (logFailed: the log was refused).
int FailEarly(bool json, const char* command, const char* outcome, const std::string& message, int code,
              bool logFailed = false) {
  if (json) {
    PrintJson(
        FleetSummary::EarlyFailure(command, outcome, message, code, std::string_view(command) == "flash", logFailed));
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

}  // namespace

void PrintMismatch(const std::string& prefix, const std::string& expected) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s%s (expected %s)\n", TextFor(stderr, prefix).c_str(),
               std::string(kMsgVersionMismatch).c_str(), TextFor(stderr, expected).c_str());
  std::fflush(stderr);
}

int RunFleetFlash(const FlashArgs& args, const LoadedFirmware& firmware, const Job& job) {
  if (!firmware.Loaded()) {
    return FailEarly(
        args.json, "flash",
        firmware.Verdict() == FirmwareVerdict::SignatureRefused ? kOutcomeSignatureRefused : kOutcomeLoadFailed,
        firmware.Message(), kExitLoadFailed);
  }
  UnitTrace trace = MakeUnitTrace(firmware);
  trace.operatorName = args.operatorName;
  trace.station = args.station;
  if (job.confirm) trace.confirmWithin = job.confirmWithin;
  FleetLog log;
  if (!args.log.empty()) {
    if (const std::string error = log.Open(args.log); !error.empty()) {
      return FailEarly(args.json, "flash", kOutcomeWriteFailed, "mardiko-cli: log " + args.log + ": " + error,
                       kExitWriteFailed, true);
    }
    log.SetTrace(trace);
  }
  FleetView view(ModeFor(args.json), stdout, args.log.empty() ? nullptr : &log, trace, args.json && args.progress);
  if (job.confirm) view.Confirming(job.confirmWithin);
  // The ports stay held until the program ends, as after "Start".
  const JobResult result = RunJob(job, view);
  // A watch whose monitor failed has results to show; every other fault came before any.
  if (result.SystemFault() && result.end != JobEnd::MonitorFailed) {
    return FailEarly(args.json, "flash", kOutcomeOpenFailed, SystemFaultMessage(result), kExitNoAdapter);
  }
  if (result.SystemFault()) view.Fault(kOutcomeOpenFailed, SystemFaultMessage(result), kExitNoAdapter);
  return view.Summarize("flash");
}

int RunFleetVersion(const Job& job, bool json) {
  IJobObserver quiet;  // the answers are shown in the adapters' order once all are in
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
      if (report.matched == false) PrintMismatch(report.adapter.path + ": ", *job.expected);
    }
  }
  if (json) PrintJson(summary.ToJson("version", result.reports.size(), false));
  return summary.ExitCode();
}

}  // namespace mardiko
