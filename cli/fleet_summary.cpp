#include "fleet_summary.h"

#include "exit_codes.h"
#include "outcomes.h"

namespace mardiko {

void FleetSummary::Add(Kind kind, int exitCode, const char* outcome) {
  switch (kind) {
    case Kind::Succeeded:
      ++succeeded_;
      break;
    case Kind::Failed:
      ++failed_;
      break;
    case Kind::Busy:
      ++busy_;
      break;
    case Kind::Interrupted:
      ++interrupted_;
      break;
  }
  // Strictly greater: among equal codes the first attempt's outcome stays. Only the pointer is
  // kept, so the text must outlive the summary.
  if (exitCode > worstCode_) {
    worstCode_ = exitCode;
    worstOutcome_ = outcome;
  }
}

void FleetSummary::Add(const AdapterReport& report) {
  Kind kind = Kind::Failed;
  if (report.Busy()) {
    kind = Kind::Busy;
  } else if (report.kind == JobKind::Flash && report.outcome == DownloadOutcome::Interrupted) {
    kind = Kind::Interrupted;
  } else if (report.Succeeded()) {
    kind = Kind::Succeeded;
  }
  Add(kind, FleetExitCode(report), FleetOutcomeName(report));
}

void FleetSummary::AddConfirmation(const AdapterReport& report) {
  const Confirmation& confirmation = *report.confirmation;
  switch (confirmation.outcome) {
    case ConfirmOutcome::Confirmed:
      ++confirmed_;
      break;
    case ConfirmOutcome::VersionMismatch:
      ++mismatched_;
      break;
    case ConfirmOutcome::NotConfirmed:
      ++notConfirmed_;
      break;
  }
  const int code = ConfirmationExitCode(confirmation);
  if (code > worstCode_) {
    worstCode_ = code;
    worstOutcome_ = ConfirmationName(confirmation);
  }
}

void FleetSummary::Fault(const char* outcome, const std::string& message, int exitCode) {
  faultOutcome_ = outcome;
  faultMessage_ = message;
  faultCode_ = exitCode;
}

int FleetSummary::AttemptsCode() const {
  if (succeeded_ + failed_ + interrupted_ == 0) return kExitNoAdapter;  // nothing could be taken
  if (worstCode_ == kExitOk && logFailed_) return kExitWriteFailed;
  return worstCode_;
}

int FleetSummary::ExitCode() const {
  return faultOutcome_ != nullptr && faultCode_ > AttemptsCode() ? faultCode_ : AttemptsCode();
}

const char* FleetSummary::Outcome() const {
  const int code = ExitCode();
  if (code == kExitOk) return kOutcomeSuccess;
  if (faultOutcome_ != nullptr && code == faultCode_ && code != AttemptsCode()) return faultOutcome_;
  if (code == worstCode_ && worstOutcome_ != nullptr) return worstOutcome_;
  return code == kExitWriteFailed ? kOutcomeWriteFailed : kOutcomeOpenFailed;
}

Json FleetSummary::ToJson(const char* command, std::size_t distinctAdapters, bool withLog) const {
  // "adapters" is kept as it always was; "distinctAdapters" and "attempts" name the two counts apart.
  Json summary = {
      {"command", command},
      {"summary", true},
      {"adapters", distinctAdapters},
      {"distinctAdapters", distinctAdapters},
      {"attempts", Attempts()},
      {"succeeded", succeeded_},
      {"failed", failed_},
      {"busy", busy_},
      {"interrupted", interrupted_},
  };
  if (withLog) summary["logFailed"] = logFailed_;
  if (confirming_) {
    summary["confirmed"] = confirmed_;
    summary["versionMismatch"] = mismatched_;
    summary["notConfirmed"] = notConfirmed_;
  }
  summary["outcome"] = Outcome();
  if (faultOutcome_ != nullptr) summary["message"] = JsonText(faultMessage_);
  summary["exitCode"] = ExitCode();
  return summary;
}

std::string FleetSummary::FlashLine() const {
  std::string line = std::to_string(succeeded_) + " flashed, " + std::to_string(failed_) + " failed, " +
                     std::to_string(busy_) + " busy";
  if (interrupted_ > 0) line += ", " + std::to_string(interrupted_) + " interrupted";
  if (confirming_) {
    line += "; " + std::to_string(confirmed_) + " confirmed, " + std::to_string(mismatched_) + " version mismatch, " +
            std::to_string(notConfirmed_) + " not confirmed";
  }
  return line;
}

Json FleetSummary::EarlyFailure(const char* command, const char* outcome, const std::string& message, int exitCode,
                                bool withLog, bool logFailed) {
  // The counters of a run that took no adapter, so that a script reads every summary alike.
  FleetSummary none;
  if (logFailed) none.LogFailed();
  Json summary = none.ToJson(command, 0, withLog);
  summary["outcome"] = outcome;
  summary["message"] = JsonText(message);
  summary["exitCode"] = exitCode;
  return summary;
}

}  // namespace mardiko
