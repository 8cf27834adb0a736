#include "outcomes.h"

#include <optional>
#include <string>

#include "exit_codes.h"
#include "json_output.h"

namespace mardiko {

const char* OutcomeName(DownloadOutcome outcome) {
  switch (outcome) {
    case DownloadOutcome::Success:
      return kOutcomeSuccess;
    case DownloadOutcome::Interrupted:
      return "interrupted";
    case DownloadOutcome::SelfStartFailed:
    case DownloadOutcome::SelfProgramFailed:
    case DownloadOutcome::ImageDataFailed:
      return "transfer_failed";
    case DownloadOutcome::LoadFailed:
      return kOutcomeLoadFailed;
    case DownloadOutcome::OpenFailed:
      return kOutcomeOpenFailed;
  }
  // Reached only with a value outside the cases above; without a default a compiler can warn when
  // a new outcome is not handled.
  return "";
}

const char* FailedPhaseName(DownloadOutcome outcome) {
  const std::optional<DownloadPhase> phase = FailedPhase(outcome);
  return phase ? PhaseName(*phase) : nullptr;
}

int ExitCodeOf(DownloadOutcome outcome) {
  switch (outcome) {
    case DownloadOutcome::Success:
      return kExitOk;
    case DownloadOutcome::LoadFailed:
      return kExitLoadFailed;
    case DownloadOutcome::OpenFailed:
      return kExitNoAdapter;
    default:
      return kExitDeviceFailed;  // a failed or interrupted transfer leaves the adapter unflashed
  }
}

const char* FleetOutcomeName(const AdapterReport& report) {
  if (report.Busy()) return kOutcomeBusy;
  return report.kind == JobKind::Flash ? OutcomeName(report.outcome) : VersionOutcomeName(report);
}

const char* FailedPhaseName(const AdapterReport& report) {
  if (report.kind != JobKind::Flash) return nullptr;
  if (report.outcome != DownloadOutcome::Interrupted) return FailedPhaseName(report.outcome);
  // The report keeps the phase the transfer had reached when it stopped.
  return PhaseName(report.phase);
}

const char* PhaseName(DownloadPhase phase) {
  switch (phase) {
    case DownloadPhase::SelfStart:
      return "self_start";
    case DownloadPhase::SelfProgram:
      return "self_program";
    case DownloadPhase::ImageData:
      return "image_data";
  }
  return nullptr;
}

int FleetExitCode(const AdapterReport& report) {
  if (report.Busy()) return kExitOk;  // a busy one is someone else's adapter
  if (report.kind != JobKind::Flash) return VersionExitCode(report);
  if (report.confirmation) return ConfirmationExitCode(*report.confirmation);
  return ExitCodeOf(report.outcome);
}

const char* VersionOutcomeName(const AdapterReport& report) {
  return report.matched == false ? kOutcomeVersionMismatch : OutcomeName(report.version.outcome);
}

int VersionExitCode(const AdapterReport& report) {
  return report.matched == false ? kExitVersionMismatch : ExitCodeOf(report.version.outcome);
}

const char* ConfirmationName(const Confirmation& confirmation) {
  switch (confirmation.outcome) {
    case ConfirmOutcome::Confirmed:
      return "confirmed";
    case ConfirmOutcome::VersionMismatch:
      return kOutcomeVersionMismatch;
    case ConfirmOutcome::NotConfirmed:
      break;
  }
  return "not_confirmed";
}

int ConfirmationExitCode(const Confirmation& confirmation) {
  switch (confirmation.outcome) {
    case ConfirmOutcome::Confirmed:
      return kExitOk;
    case ConfirmOutcome::VersionMismatch:
      return kExitVersionMismatch;
    case ConfirmOutcome::NotConfirmed:
      break;
  }
  return kExitDeviceFailed;
}

std::string_view CannotConfirmText(NotConfirmedReason reason) {
  switch (reason) {
    case NotConfirmedReason::NoSerial:
      return "no USB serial number: it can't be confirmed";
    case NotConfirmedReason::SharedSerial:
      return "another unit has its USB serial number: it can't be confirmed";
    default:
      return {};
  }
}

std::string ConfirmationText(const Confirmation& confirmation, std::chrono::milliseconds within) {
  if (confirmation.asked) return confirmation.message;  // the line, or what failed
  switch (confirmation.reason) {
    case NotConfirmedReason::NotBack: {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(within + std::chrono::milliseconds(999));
      return "not plugged in again within " + std::to_string(seconds.count()) + " s";
    }
    case NotConfirmedReason::Ended:
      return "the run ended before it was plugged in again";
    default:
      return std::string(CannotConfirmText(confirmation.reason));
  }
}

const char* OutcomeName(VersionOutcome outcome) {
  switch (outcome) {
    case VersionOutcome::OpenFailed:
      return kOutcomeOpenFailed;
    case VersionOutcome::WriteError:
      return "write_error";
    case VersionOutcome::ReadError:
      return "read_error";
    case VersionOutcome::Success:
      return kOutcomeSuccess;
  }
  return "";
}

// Write and read errors share one exit code; only OutcomeName tells them apart.
int ExitCodeOf(VersionOutcome outcome) {
  switch (outcome) {
    case VersionOutcome::Success:
      return kExitOk;
    case VersionOutcome::OpenFailed:
      return kExitNoAdapter;
    default:
      return kExitDeviceFailed;
  }
}

// A null name from ExchangeFailureName means there is no failure to describe, and returning
// nullptr makes a JSON null. A refusal yields kind followed by byte, in that order, since
// ordered_json keeps the order of insertion.
nlohmann::ordered_json CauseJson(const FailureCause& cause) {
  const char* kind = ExchangeFailureName(cause.kind);
  if (kind == nullptr) return nullptr;
  nlohmann::ordered_json object = {{"kind", kind}};
  if (cause.kind == ExchangeFailure::Refused) object["byte"] = cause.byte;
  return object;
}

nlohmann::ordered_json InternalErrorJson(const char* command, const char* what) {
  std::string message = "mardiko-cli: internal error";
  if (what != nullptr) message += std::string(": ") + what;
  // A JSON string can't be built from a null char pointer, hence the check; both arms are written
  // as JSON to give the conditional one type.
  return {{"command", command != nullptr ? nlohmann::ordered_json(command) : nlohmann::ordered_json(nullptr)},
          {"outcome", kOutcomeInternalError},
          {"message", JsonText(message)},
          {"exitCode", kExitInternal}};
}

}  // namespace mardiko
