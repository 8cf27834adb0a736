#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/fleet.h"
#include "device/watch.h"

namespace mardiko {

class LoadedFirmware;

// Which adapters a job serves, as the command line names them.
struct JobTargets {
  std::vector<std::string> ports;    // --port, as given (an empty path too); none: discovery
  std::vector<std::string> serials;  // --serial: discovery's adapters with these USB serial numbers
  bool all = false;                  // --all: every adapter discovery finds
  bool watch = false;                // the adapters present, then each one as it is plugged in
  std::size_t count = 0;             // with watch: ends after this many successes; 0: until cancel

  // One adapter, as "Start" takes it: the port given, or the first one discovery
  // can open. Otherwise every adapter at once, one worker each.
  bool Single() const { return !all && !watch && serials.empty() && ports.size() <= 1; }

  // The port given for a single adapter by its one name (see SerialPortPath), as
  // its progress, result and log give it; none: discovery's first.
  std::optional<std::string> GivenPort() const;
};

// One run over one or many adapters: a flash (single, fleet or watch) or a version query.
struct Job {
  JobKind kind = JobKind::Flash;
  JobTargets targets;
  const LoadedFirmware* firmware = nullptr;     // Flash: the firmware, read once
  const std::atomic<bool>* cancel = nullptr;    // stops transfers between two pieces and ends a watch
  int waitMs = 100;                             // watch: how often cancel and the workers are looked at
  std::chrono::milliseconds relistEvery{2000};  // watch: a look at the adapters without news
  // Flash: each adapter asked its version before its flash (see FlashAdapter).
  bool recordVersion = false;
  // Version: the version each answer is compared with. Flash with confirm: the version a unit
  // must answer to be confirmed.
  std::optional<std::string> expected;
  // Flash with watch: each unit flashed with success is confirmed when it is plugged in again
  // (see WatchOptions::confirm), within confirmWithin of its flash.
  bool confirm = false;
  std::chrono::milliseconds confirmWithin{60000};
};

// Told what a job does, from the threads of its workers (see IFleetObserver).
// Every adapter of a fleet gets its Row before it is served; a single adapter
// gets Claimed, Progress and Finished as index 0 and no Row.
class IJobObserver : public IWatchObserver {
 public:
  std::size_t Row(const SerialDevice& /*adapter*/) override { return rows_++; }
  void Unplugged(std::size_t /*row*/) override {}
  void Finished(std::size_t /*index*/, const AdapterReport& /*report*/) override {}

 private:
  std::size_t rows_ = 0;
};

// How a job ended.
enum class JobEnd {
  Done,             // every adapter was served
  Cancelled,        // a watch ended by cancel
  CountReached,     // a watch ended after count successes
  NotLoaded,        // Flash of a firmware that was not loaded: no port touched
  DiscoveryFailed,  // discovery could not be asked (message)
  NoAdapter,        // no adapter to serve (message)
  SelectionFailed,  // a serial number absent or shared (message)
  CannotWatch,      // this system can't watch for adapters
  MonitorFailed,    // watching for adapters failed during the watch
};

// The run's summary: how it ended, and every adapter's report.
struct JobResult {
  JobEnd end = JobEnd::Done;
  std::string message;                          // the device layer's text, where the end has one
  std::vector<AdapterReport> reports;           // single and fleet: one per adapter, in the order given
  std::vector<std::unique_ptr<HeldPort>> held;  // the ports claimed, held until the result goes

  // The run failed as a whole, before or around its adapters' own results.
  bool SystemFault() const { return end != JobEnd::Done && end != JobEnd::Cancelled && end != JobEnd::CountReached; }
};

// Runs the job on the calling thread, with its workers' threads of its own, and
// returns when every worker has ended.
JobResult RunJob(const Job& job, IJobObserver& observer);

}  // namespace mardiko
