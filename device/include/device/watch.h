#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "device/fleet.h"
#include "platform/adapters.h"

namespace mardiko {

struct FirmwareImage;
class PortMonitor;

// Where the watch finds the adapters present.
class AdapterList {
 public:
  virtual ~AdapterList() = default;
  // The adapters present now; false, with the reason in message, when nobody can tell.
  virtual bool List(std::vector<SerialDevice>& adapters, std::string& message) = 0;
};

// Told what the watch does, besides what its workers tell.
class IWatchObserver : public IFleetObserver {
 public:
  // The row of a port about to be flashed: a new one, or the port's own again when it comes back.
  virtual std::size_t Row(const SerialDevice& adapter) = 0;
  virtual void Unplugged(std::size_t row) = 0;
  // With confirm: the unit of row can't be confirmed (the reason); told before it is flashed.
  virtual void CannotConfirm(std::size_t /*row*/, NotConfirmedReason /*reason*/) {}
  // With confirm: the unit flashed in row is back, on adapter, and is being asked its version.
  virtual void Returned(std::size_t /*row*/, const SerialDevice& /*adapter*/) {}
  // With confirm: the report of the unit flashed in row, its confirmation filled in; once for
  // each unit flashed with success (whose Finished came before), from the watch's own thread.
  virtual void Confirmed(std::size_t /*row*/, const AdapterReport& /*report*/) {}
  // A remark of the run that is no adapter's result (a serial number that two adapters share),
  // told once each time it changes.
  virtual void Note(const std::string& /*text*/) {}
};

struct WatchOptions {
  std::size_t count = 0;                      // ends after this many successes; 0: until cancel
  const std::atomic<bool>* cancel = nullptr;  // ends the watch, and stops transfers between two pieces
  int waitMs = 100;                           // how often cancel and the workers are looked at
  // How often the adapters are listed without news, in case the monitor lost an event.
  std::chrono::milliseconds relistEvery{2000};
  bool recordVersion = false;  // ask each adapter its version before its flash (see FlashAdapter)
  // The list holds the adapters of the serial numbers asked for (--serial), each meant to name
  // one unit: of the adapters that share one at one time, at most one is flashed (see below).
  bool bySerial = false;
  // Confirming each update: a unit flashed with success is not flashed again when it is
  // unplugged and plugged in again, on any port, known by its USB serial number; it is asked
  // its version instead. With confirm, count counts the units confirmed.
  bool confirm = false;
  std::optional<std::string> expected;  // the version a unit must answer to be confirmed
  // How long a flashed unit has, from the end of its flash, to be plugged in again.
  std::chrono::milliseconds confirmWithin{60000};
};

enum class WatchEnd {
  Cancelled,
  CountReached,
  MonitorFailed,
  ListFailed,  // the first look: nothing could be watched
};

struct WatchResult {
  WatchEnd end = WatchEnd::Cancelled;
  std::string message;  // ListFailed: why
};

// Flashes each adapter the list shows, one worker each, and then each one that
// appears, until cancel or count. An adapter is flashed once while it stays
// plugged in; one that failed, was busy or went before its claim is tried again
// once it has gone and come back. Returns once every worker has ended; the
// ports claimed are released when they are unplugged or the watch ends. With
// confirm, every unit flashed with success gets one Confirmed, the ones still
// awaited when the watch ends too.
// By serial number, an adapter is flashed only while no other adapter present
// shares its serial number. One taken before its twin came is left as it is: its
// transfer goes on to its end, its result stands, and it is not unplugged. A twin
// plugged in beside one the watch knows (taken: flashed, being flashed or tried;
// or passed over so itself) is passed over while it stays plugged in, even once
// the other has gone; twins that came together, none known, are passed over
// until one of them is left alone, which is then flashed. Each time which ports
// share a serial number changes, a Note says so and names the one flashed. With
// confirm, a serial number seen on twins is given up (SharedSerial): nobody can
// tell which of them comes back.
WatchResult WatchAndFlash(const FirmwareImage& image, PortMonitor& monitor, AdapterList& list, IWatchObserver& observer,
                          const WatchOptions& options);

}  // namespace mardiko
