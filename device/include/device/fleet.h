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
#include "device/version_answer.h"

namespace mardiko {

struct FirmwareImage;
class IMessageBox;

// How one adapter of a fleet ended. A claim lost to another program is no
// failure: that adapter is someone else's, and the worker has moved on.
struct AdapterReport {
  AdapterInfo adapter;
  OpenError openError = OpenError::None;                  // why the claim failed; Busy: held elsewhere
  DownloadOutcome outcome = DownloadOutcome::OpenFailed;  // OpenFailed when the claim failed
  DownloadPhase phase = DownloadPhase::SelfStart;         // the phase reached (the failed one on a failure)
  std::size_t bytesSent = 0;                              // of kDownloadTotalBytes, acknowledged
  std::chrono::milliseconds elapsed{0};                   // from the claim to the end
  std::string message;                                    // the one message of this adapter's operation
  FailureCause cause;                                     // why the failed phase failed
  // With the version recorded: the adapter's answer before the flash (see FlashAdapter).
  std::optional<VersionAnswer> versionBefore;

  bool Busy() const { return openError == OpenError::Busy; }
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
AdapterReport FlashAdapter(const FirmwareImage& image, const AdapterInfo& adapter, std::size_t index,
                           IFleetObserver& observer, const std::atomic<bool>* cancel, std::unique_ptr<HeldPort>& held,
                           bool recordVersion = false);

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
FleetResult FlashFleet(const FirmwareImage& image, const std::vector<AdapterInfo>& adapters, IFleetObserver& observer,
                       const std::atomic<bool>* cancel = nullptr, bool recordVersion = false);

}  // namespace mardiko
