#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "device/fleet.h"
#include "device/version_query.h"

namespace mardiko {

// The outcome names of every command's JSON and log, their exit codes, and the
// wordings of a port that another program holds.

const char* OutcomeName(DownloadOutcome outcome);      // success, open_failed, ...
const char* FailedPhaseName(DownloadOutcome outcome);  // self_start, ...; null when none failed
int ExitCodeOf(DownloadOutcome outcome);               // 0 for success

// One adapter of several, flash or version: the same names, and busy for a claim lost to another program.
const char* FleetOutcomeName(const AdapterReport& report);
// The phase a transfer failed or was interrupted in; null when none was (and for a version query).
const char* FailedPhaseName(const AdapterReport& report);
int FleetExitCode(const AdapterReport& report);  // 0 for success and busy
// The phase a transfer is in: self_start, self_program, image_data.
const char* PhaseName(DownloadPhase phase);
// Why a failed phase failed, as JSON: {"kind": timeout, refused (with "byte"),
// hang_up, write_failed or read_failed}, or null when nothing failed.
nlohmann::ordered_json CauseJson(const FailureCause& cause);

const char* OutcomeName(VersionOutcome outcome);  // success, open_failed, write_error, read_error
int ExitCodeOf(VersionOutcome outcome);

// A version query's report: its outcome's name and code, and version_mismatch with
// exit code 5 for an answer that is not the version expected.
const char* VersionOutcomeName(const AdapterReport& report);
int VersionExitCode(const AdapterReport& report);

// A confirmed update: confirmed, version_mismatch or not_confirmed, and its exit code
// (0, 5, 3: what could not be confirmed was not shown to have taken).
const char* ConfirmationName(const Confirmation& confirmation);
int ConfirmationExitCode(const Confirmation& confirmation);
// What the line and the record say of it: the answer's line, or why it was not confirmed.
// within: the time a unit had to come back.
std::string ConfirmationText(const Confirmation& confirmation, std::chrono::milliseconds within);
// The texts of a unit that can't be confirmed, told before its flash.
std::string_view CannotConfirmText(NotConfirmedReason reason);

// Outcomes that no device operation has.
inline constexpr const char* kOutcomeSuccess = "success";
inline constexpr const char* kOutcomeBusy = "busy";
inline constexpr const char* kOutcomeLoadFailed = "load_failed";
inline constexpr const char* kOutcomeOpenFailed = "open_failed";
inline constexpr const char* kOutcomeWriteFailed = "write_failed";  // image -o, flash --log
inline constexpr const char* kOutcomeSignatureRefused = "signature_refused";
inline constexpr const char* kOutcomeUsageError = "usage_error";
inline constexpr const char* kOutcomeInternalError = "internal_error";      // exit 70
inline constexpr const char* kOutcomeVersionMismatch = "version_mismatch";  // exit 5
inline constexpr std::string_view kMsgVersionMismatch = "the adapter runs another firmware version";

// The object of an internal error with --json: command is the command word (null when
// none was given), what the exception's text (null when it has none).
nlohmann::ordered_json InternalErrorJson(const char* command, const char* what);

// The wordings of a held port are the device layer's (device/messages.h).

}  // namespace mardiko
