#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/device_port.h"
#include "device/download.h"
#include "device/version_query.h"

namespace mardiko {

struct FirmwareImage;
class IMessageBox;

// What a job does with each adapter.
enum class JobKind { Flash, Version };

// Confirming an update: how it ended for one unit flashed with success.
enum class ConfirmOutcome {
  Confirmed,        // it came back and answered (the version expected, when one was given)
  VersionMismatch,  // it came back and answered another version than the one expected
  NotConfirmed,     // see NotConfirmedReason
};

enum class NotConfirmedReason {
  None,
  NoSerial,      // it has no USB serial number, so it can't be known again
  SharedSerial,  // another unit of the run has its USB serial number
  NotBack,       // not plugged in again within the time given
  NoAnswer,      // it came back, but the version query failed (message says how)
  Ended,         // the watch ended (Ctrl-C, the count) before it came back
};

struct Confirmation {
  ConfirmOutcome outcome = ConfirmOutcome::NotConfirmed;
  NotConfirmedReason reason = NotConfirmedReason::None;
  bool asked = false;                     // it came back and its version was asked
  SerialDevice returnedOn;                // where it came back, once it did
  VersionResult versionAfter;             // the answer, once asked
  OpenError openError = OpenError::None;  // the query's open, once asked
  std::string message;                    // the query's one message, once asked
};

// How one adapter of a job ended, flash and version alike. A claim lost to
// another program is no failure: that adapter is someone else's, and the worker
// has moved on.
struct AdapterReport {
  JobKind kind = JobKind::Flash;
  SerialDevice adapter;  // path empty with located false: discovery found no port to name
  bool located = true;
  OpenError openError = OpenError::None;                  // why the claim failed; Busy: held elsewhere
  DownloadOutcome outcome = DownloadOutcome::OpenFailed;  // Flash: OpenFailed when the claim failed
  VersionResult version;                                  // Version: its outcome and answer
  DownloadPhase phase = DownloadPhase::SelfStart;         // the phase reached (the failed one on a failure)
  std::size_t bytesSent = 0;                              // of kDownloadTotalBytes, acknowledged
  std::chrono::milliseconds elapsed{0};                   // from the claim to the end
  std::string message;                                    // the one message of this adapter's operation
  FailureCause cause;                                     // why the failed phase failed
  std::string hint;     // a refused open: the lock file that holds the port, where only its name tells
  std::string warning;  // another program had the port open during the transfer
  // Flash with the version recorded: the adapter's answer before the flash (see FlashAdapter).
  std::optional<VersionResult> versionBefore;
  // The version expected of the answer (version) or of the unit confirmed (flash)...
  std::optional<std::string> expected;
  // ... and whether it was that version (see VersionMatches); nullopt when none was expected or
  // no answer came.
  std::optional<bool> matched;
  // Flash with confirm, once a unit flashed with success is confirmed or given up.
  std::optional<Confirmation> confirmation;

  bool Busy() const { return openError == OpenError::Busy; }
  bool Succeeded() const {
    return kind == JobKind::Flash ? outcome == DownloadOutcome::Success : version.outcome == VersionOutcome::Success;
  }
};

// Told what the workers do. Each call comes from the worker that serves the
// adapter, so calls for different adapters may come at the same time; those for
// one adapter come in order: Claimed, Progress..., Finished (Finished alone when
// the claim failed).
class IFleetObserver {
 public:
  virtual ~IFleetObserver() = default;
  virtual void Claimed(std::size_t /*index*/) {}
  virtual void Progress(std::size_t /*index*/, const DownloadProgress& /*progress*/) {}
  virtual void Finished(std::size_t /*index*/, const AdapterReport& /*report*/) = 0;
};

// A port a worker has claimed, with the message sink of its operation. The port
// stays held, as after "Start", until this is destroyed.
class HeldPort {
 public:
  HeldPort();
  ~HeldPort();
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  DevicePort& Port() { return port_; }
  IMessageBox& Box();
  const std::string& LastMessage() const;

 private:
  class Sink;
  std::unique_ptr<Sink> sink_;
  DevicePort port_;
};

// One worker's job on one adapter: the claim (the exclusive open at once), then
// the transfer of image. The port is handed back in held whenever the claim
// succeeded, whatever the transfer's outcome. With recordVersion the adapter is
// first asked its version, as "F/W Ver." asks it, on the same port, which is
// closed and opened again before the flash, as "F/W Ver." and then "Start" would:
// the query's open is then the claim. An adapter that doesn't answer is flashed
// all the same.
AdapterReport FlashAdapter(const FirmwareImage& image, const SerialDevice& adapter, std::size_t index,
                           IFleetObserver& observer, const std::atomic<bool>* cancel, std::unique_ptr<HeldPort>& held,
                           bool recordVersion = false);

// The version query of one adapter into report: the port at portPath, or the one
// discovery finds, opened, asked and closed; the answer compared with expected
// when it is given. The one place a version report is filled.
void AskVersion(AdapterReport& report, const std::optional<std::string>& portPath,
                const std::optional<std::string>& expected);

// The version query of one adapter of a fleet: the claim, the query, the port closed;
// the answer compared with expected when it is given.
AdapterReport QueryAdapter(const SerialDevice& adapter, std::size_t index, IFleetObserver& observer,
                           const std::optional<std::string>& expected = std::nullopt);

struct FleetResult {
  std::vector<AdapterReport> reports;           // one per adapter, in the order given
  std::vector<std::unique_ptr<HeldPort>> held;  // every port claimed, still held
};

// Flashes every adapter at once, one worker per adapter, all reading the one
// image. Each worker takes the next adapter nobody in this run has tried; one
// that loses the claim (another program holds that adapter) reports it busy and
// takes the next. Where no more threads can be started (a process at its
// limit), the calling thread flashes the adapters left, one after another.
// Returns when every worker has ended.
FleetResult FlashFleet(const FirmwareImage& image, const std::vector<SerialDevice>& adapters, IFleetObserver& observer,
                       const std::atomic<bool>* cancel = nullptr, bool recordVersion = false);

// The version query of every adapter at once, in the same way.
FleetResult QueryFleet(const std::vector<SerialDevice>& adapters, IFleetObserver& observer,
                       const std::optional<std::string>& expected = std::nullopt);

}  // namespace mardiko
