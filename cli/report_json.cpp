#include "report_json.h"

#include "device/firmware.h"
#include "outcomes.h"

namespace mardiko {
namespace {

Json NullOr(const char* text) {
  return text != nullptr ? Json(text) : Json(nullptr);
}

Json PortOf(const AdapterReport& report) {
  return report.located ? JsonText(report.adapter.path) : Json(nullptr);
}

void AddSignatureFields(Json& object, const LoadedFirmware& firmware) {
  if (!firmware.SignatureChecked()) return;
  object["signatureKeyId"] = firmware.SignatureKeyId();
  object["trustedComment"] = JsonText(firmware.TrustedComment());
}

// What the adapter answered: its kind and sub-kind once read, its text and line on success.
void AddVersionFields(Json& object, const VersionResult& version) {
  const bool ok = version.outcome == VersionOutcome::Success;
  object["kind"] = version.kind >= 0 ? Json(version.kind) : Json(nullptr);
  object["subKind"] = version.subKind >= 0 ? Json(version.subKind) : Json(nullptr);
  object["versionText"] = ok ? JsonText(version.versionText) : Json(nullptr);
  object["line"] = ok ? JsonText(version.line) : Json(nullptr);
}

// A version was expected: which, and whether the answer was it (null: no answer).
void AddExpectFields(Json& object, const AdapterReport& report) {
  if (!report.expected) return;
  object["expected"] = JsonText(*report.expected);
  object["matched"] = report.matched ? Json(*report.matched) : Json(nullptr);
}

// The version text of an answer, or null when none came.
Json VersionTextOrNull(const VersionResult& version) {
  return version.outcome == VersionOutcome::Success ? JsonText(version.versionText) : Json(nullptr);
}

// What a flash's report adds when asked for: the version before, and the confirmation.
void AddFlashVersionFields(Json& object, const AdapterReport& report, std::chrono::milliseconds confirmWithin) {
  if (report.versionBefore) object["versionBefore"] = VersionTextOrNull(*report.versionBefore);
  if (!report.confirmation) return;
  const Confirmation& confirmation = *report.confirmation;
  object["confirmation"] = ConfirmationName(confirmation);
  object["versionAfter"] = confirmation.asked ? VersionTextOrNull(confirmation.versionAfter) : Json(nullptr);
  object["portAfter"] = confirmation.asked ? JsonText(confirmation.returnedOn.path) : Json(nullptr);
  AddExpectFields(object, report);
  object["confirmationMessage"] = JsonText(ConfirmationText(confirmation, confirmWithin));
}

}  // namespace

Json SingleFlashJson(const AdapterReport& report, const LoadedFirmware& firmware) {
  Json object = {{"command", "flash"},
                 {"outcome", OutcomeName(report.outcome)},
                 {"phase", NullOr(FailedPhaseName(report))},
                 {"file", JsonText(firmware.Path())},
                 {"port", PortOf(report)},
                 {"bytesAcknowledged", report.bytesSent},
                 {"message", JsonText(report.message)},
                 {"cause", CauseJson(report.cause)},
                 {"exitCode", ExitCodeOf(report.outcome)}};
  if (!report.hint.empty()) object["hint"] = JsonText(report.hint);
  if (!report.warning.empty()) object["warning"] = JsonText(report.warning);
  AddSignatureFields(object, firmware);
  AddFlashVersionFields(object, report, {});
  return object;
}

Json SignatureRefusalJson(const LoadedFirmware& firmware, const Json& port) {
  return {{"command", "flash"},
          {"outcome", kOutcomeSignatureRefused},
          {"phase", nullptr},
          {"cause", nullptr},
          {"file", JsonText(firmware.Path())},
          {"port", port},
          {"bytesAcknowledged", 0},
          {"message", JsonText(firmware.Message())},
          {"exitCode", ExitCodeOf(DownloadOutcome::LoadFailed)}};
}

Json FleetFlashJson(const AdapterReport& report, const UnitTrace& trace, std::chrono::system_clock::time_point time) {
  Json object = {
      {"command", "flash"},
      {"port", JsonText(report.adapter.path)},
      {"vendorId", JsonText(report.adapter.vendorId)},
      {"productId", JsonText(report.adapter.productId)},
      {"serial", JsonText(report.adapter.serial)},
      {"outcome", FleetOutcomeName(report)},
      {"phase", NullOr(FailedPhaseName(report))},
      {"bytesAcknowledged", report.bytesSent},
      {"elapsedMs", report.elapsed.count()},
      {"message", JsonText(report.message)},
      {"exitCode", FleetExitCode(report)},
  };
  object["cause"] = CauseJson(report.cause);
  object["timestamp"] = UtcMilliseconds(time);
  AddHostFields(object, trace);
  AddFirmwareFields(object, trace);
  AddPeopleFields(object, trace);
  AddFlashVersionFields(object, report, trace.confirmWithin);
  return object;
}

Json LogRecordJson(const AdapterReport& report, const UnitTrace& trace, std::chrono::system_clock::time_point time) {
  // "time" keeps its whole seconds, as readers of older logs expect; "timestamp" has the milliseconds.
  Json record = {{"time", UtcSeconds(time)}, {"timestamp", UtcMilliseconds(time)}};
  AddHostFields(record, trace);
  record["port"] = JsonText(report.adapter.path);
  record["vendorId"] = JsonText(report.adapter.vendorId);
  record["productId"] = JsonText(report.adapter.productId);
  record["serial"] = JsonText(report.adapter.serial);
  AddFirmwareFields(record, trace);
  record["outcome"] = FleetOutcomeName(report);
  record["failedPhase"] = NullOr(FailedPhaseName(report));
  record["cause"] = CauseJson(report.cause);
  record["message"] = JsonText(report.message);
  record["bytesAcknowledged"] = report.bytesSent;
  record["elapsedMs"] = report.elapsed.count();
  AddPeopleFields(record, trace);
  AddFlashVersionFields(record, report, trace.confirmWithin);
  return record;
}

Json SingleVersionJson(const AdapterReport& report) {
  Json object = {{"command", "version"}, {"outcome", VersionOutcomeName(report)}, {"port", PortOf(report)}};
  AddVersionFields(object, report.version);
  object["message"] = JsonText(report.message);
  object["cause"] = CauseJson(report.cause);
  object["exitCode"] = VersionExitCode(report);
  AddExpectFields(object, report);
  return object;
}

Json FleetVersionJson(const AdapterReport& report) {
  Json object = {
      {"command", "version"},
      {"port", JsonText(report.adapter.path)},
      {"serial", JsonText(report.adapter.serial)},
      {"outcome", FleetOutcomeName(report)},
      {"message", JsonText(report.message)},
      {"cause", CauseJson(report.cause)},
      {"exitCode", FleetExitCode(report)},
  };
  AddVersionFields(object, report.version);
  AddExpectFields(object, report);
  return object;
}

}  // namespace mardiko
