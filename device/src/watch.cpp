#include "device/watch.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "device/serial_selection.h"
#include "device/version_answer.h"
#include "platform/port_monitor.h"

namespace mardiko {

namespace {

// Passes the workers' news on and counts the successes and the results.
class Tally : public IFleetObserver {
 public:
  explicit Tally(IFleetObserver& next) : next_(next) {}
  void Claimed(std::size_t index) override { next_.Claimed(index); }
  void Progress(std::size_t index, const DownloadProgress& progress) override { next_.Progress(index, progress); }
  void Finished(std::size_t index, const AdapterReport& report) override {
    {
      const std::lock_guard lock(mutex_);
      ++finished_;
      if (!report.Busy() && report.outcome == DownloadOutcome::Success) ++succeeded_;
    }
    next_.Finished(index, report);
  }
  std::size_t Succeeded() const {
    const std::lock_guard lock(mutex_);
    return succeeded_;
  }
  // Successes so far and transfers under way, of started workers, from one look.
  std::size_t SucceededOrUnderWay(std::size_t started) const {
    const std::lock_guard lock(mutex_);
    return succeeded_ + (started - finished_);
  }
  // With confirm: the units confirmed, and those that may still be (under way, or flashed and
  // not yet confirmed or given up), of started workers and resolved flashes, from one look.
  std::size_t ConfirmedOrUnderWay(std::size_t started, std::size_t resolved, std::size_t confirmed) const {
    const std::lock_guard lock(mutex_);
    return confirmed + (started - finished_) + (succeeded_ - resolved);
  }

 private:
  IFleetObserver& next_;
  mutable std::mutex mutex_;
  std::size_t succeeded_ = 0;
  std::size_t finished_ = 0;
};

// One adapter of the watch: its worker while it is being flashed (or, when it
// came back to be confirmed, asked), then its port (held after a transfer) until
// it is unplugged.
struct Watched {
  SerialDevice adapter;
  std::size_t row = 0;
  std::unique_ptr<HeldPort> held;
  std::unique_ptr<std::atomic<bool>> done = std::make_unique<std::atomic<bool>>(false);
  OpenError openError = OpenError::None;  // the worker's, read once done is set
  std::optional<AdapterReport> report;    // a flash's, read once done is set; a unit back: its flash's
  bool reaped = false;                    // its worker's end has been dealt with
  std::optional<VersionAnswer> answer;    // a unit that came back: the worker's answer
  bool back = false;                      // a unit that came back (set before its worker starts)
  std::jthread worker;
  bool unplugged = false;  // while its worker still runs
  // By serial number: plugged in beside a twin already taken, it is not flashed while it stays
  // plugged in; it has no row and no worker.
  bool passedOver = false;
};

// A unit flashed with success, waiting to be plugged in again to be confirmed.
struct Awaited {
  std::size_t row = 0;
  AdapterReport report;  // its flash's
  std::chrono::steady_clock::time_point deadline;
};

class Watch {
 public:
  Watch(const FirmwareImage& image, AdapterList& list, IWatchObserver& observer, const WatchOptions& options)
      : image_(image), list_(list), observer_(observer), options_(options), tally_(observer) {}
  ~Watch() { JoinAll(); }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  bool CountReached() const {
    if (options_.count == 0) return false;
    return (options_.confirm ? confirmed_ : tally_.Succeeded()) >= options_.count;
  }

  void Unplug(const std::string& port) {
    const auto it = adapters_.find(port);
    if (it == adapters_.end() || it->second.unplugged) return;
    if (!it->second.passedOver) observer_.Unplugged(it->second.row);
    it->second.unplugged = true;  // its hold ends once its worker, if any, has ended
  }

  void Reap() {
    for (auto it = adapters_.begin(); it != adapters_.end();) {
      Watched& watched = it->second;
      if (watched.worker.joinable() && watched.done->load()) watched.worker.join();
      if (!watched.worker.joinable() && !watched.reaped && watched.done->load()) {
        watched.reaped = true;
        Ended(watched);
        if (!watched.answer && watched.openError == OpenError::Gone) {
          it = adapters_.erase(it);  // unplugged before its claim: tried again when it comes back
          continue;
        }
      }
      if (watched.unplugged && !watched.worker.joinable()) {
        it = adapters_.erase(it);
        continue;
      }
      ++it;
    }
  }

  // Gives up on the units not plugged in again in time.
  void Expire(std::chrono::steady_clock::time_point now) {
    for (auto it = awaited_.begin(); it != awaited_.end();) {
      if (now < it->second.deadline) {
        ++it;
        continue;
      }
      NotConfirmed(it->second, NotConfirmedReason::NotBack);
      it = awaited_.erase(it);
    }
  }

  // When the watch ends: every unit still awaited is told, none is left without its end.
  void EndAwaited() {
    for (auto& [serial, awaited] : awaited_) NotConfirmed(awaited, NotConfirmedReason::Ended);
    awaited_.clear();
  }

  // Starts a worker for each adapter present that has none yet; false when the list can't be had.
  bool StartNew(std::string& message) {
    std::vector<SerialDevice> present;
    if (!list_.List(present, message)) return false;
    // One that the list no longer shows has gone, even if its "remove" event was lost.
    for (auto& [port, watched] : adapters_) {
      const bool listed =
          std::any_of(present.begin(), present.end(), [&path = port](const SerialDevice& a) { return a.path == path; });
      if (!listed) Unplug(port);
    }
    Reap();
    for (const SerialDevice& adapter : present) {
      if (adapters_.count(adapter.path) != 0) continue;  // flashed or failed: waits for its unplug
      // Flashed in turn (no threads), a cancel during one leaves the rest unstarted.
      if (options_.cancel != nullptr && options_.cancel->load()) break;
      if (options_.bySerial && PassOver(present, adapter)) continue;
      if (options_.confirm && Returning(adapter)) {
        Ask(adapter);
        continue;
      }
      if (options_.count > 0 && UnderWay() >= options_.count) break;
      Flash(adapter);
    }
    if (options_.bySerial) TellTwins(present);
    return true;
  }

  void JoinAll() {
    for (auto& [port, watched] : adapters_) {
      if (watched.worker.joinable()) watched.worker.join();
    }
  }

 private:
  std::size_t UnderWay() const {
    return options_.confirm ? tally_.ConfirmedOrUnderWay(started_, resolved_, confirmed_)
                            : tally_.SucceededOrUnderWay(started_);
  }

  // Runs job on a worker of its own; where no thread can be had (a user's process limit), here.
  static void Start(Watched& watched, const std::function<void()>& job) {
    try {
      watched.worker = std::jthread(job);
    } catch (const std::system_error&) {
      job();
    }
  }

  void Flash(const SerialDevice& adapter) {
    Watched& watched = adapters_[adapter.path];
    watched.adapter = adapter;
    watched.row = observer_.Row(adapter);
    ++started_;
    if (options_.confirm) {
      // Two units of one serial number can't be told apart when they come back: neither is guessed.
      if (!adapter.serial.empty() && SerialElsewhere(adapter)) GiveUpSerial(adapter.serial);
      const NotConfirmedReason reason = Unconfirmable(adapter);
      if (reason != NotConfirmedReason::None) observer_.CannotConfirm(watched.row, reason);
    }
    Start(watched, [this, adapter, &watched] {
      watched.report =
          FlashAdapter(image_, adapter, watched.row, tally_, options_.cancel, watched.held, options_.recordVersion);
      watched.openError = watched.report->openError;
      watched.done->store(true);
    });
    if (!watched.worker.joinable()) Reap();  // flashed here: dealt with at once
  }

  // The entry of a port present that the watch has taken (not passed over, not unplugged); none: nullptr.
  const Watched* Taken(const std::string& port) const {
    const auto it = adapters_.find(port);
    if (it == adapters_.end() || it->second.unplugged || it->second.passedOver) return nullptr;
    return &it->second;
  }

  // The other adapters present with the serial number of this one, which the list has not told apart.
  static std::vector<std::string> Twins(const std::vector<SerialDevice>& present, const SerialDevice& adapter) {
    const SerialSelection selection = SelectBySerial(present, {adapter.serial});
    std::vector<std::string> twins;
    if (selection.shared.empty()) return twins;
    for (const std::string& port : selection.shared.front().ports) {
      if (port != adapter.path) twins.push_back(port);
    }
    return twins;
  }

  // By serial number, an adapter with a twin present is not flashed: one beside a twin the watch
  // has taken or passed over waits for its own unplug, others are looked at again at each look.
  bool PassOver(const std::vector<SerialDevice>& present, const SerialDevice& adapter) {
    const std::vector<std::string> twins = Twins(present, adapter);
    if (twins.empty()) return false;
    if (options_.confirm) GiveUpSerial(adapter.serial);  // nobody can tell which one comes back
    const bool beside = std::any_of(twins.begin(), twins.end(), [this](const std::string& port) {
      const auto it = adapters_.find(port);
      return it != adapters_.end() && !it->second.unplugged;
    });
    if (beside) {
      Watched& watched = adapters_[adapter.path];
      watched.adapter = adapter;
      watched.passedOver = true;
    }
    return true;
  }

  // Says which ports share a serial number now, and the one taken of them, once each time that changes.
  void TellTwins(const std::vector<SerialDevice>& present) {
    std::vector<std::string> serials;
    serials.reserve(present.size());
    for (const SerialDevice& adapter : present) serials.push_back(adapter.serial);
    const SerialSelection selection = SelectBySerial(present, serials);
    std::string told;
    std::string text;
    for (const SerialSelection::Shared& shared : selection.shared) {
      const auto taken = std::find_if(shared.ports.begin(), shared.ports.end(),
                                      [this](const std::string& port) { return Taken(port) != nullptr; });
      const Watched* first = taken == shared.ports.end() ? nullptr : Taken(*taken);
      // The one taken is named while its transfer goes on or once it has succeeded (a unit back
      // to be confirmed was); one that failed or was busy is as unflashed as its twins are. A
      // report is read only once its worker is done with it.
      const bool underWay = first != nullptr && !first->back && !first->done->load();
      const bool flashed = first != nullptr && !underWay &&
                           (first->back || (first->report && !first->report->Busy() && first->report->Succeeded()));
      SerialSelection one;
      one.shared.push_back(shared);
      const std::string line =
          underWay || flashed ? SharedSerialMessage(shared, *taken, flashed) : SerialSelectionMessage(one);
      text += (text.empty() ? "" : "\n") + line;
      for (const std::string& port : shared.ports) told += port + '\n';
      told += (first != nullptr ? *taken : std::string{}) + '\n';
    }
    if (!told.empty() && told != toldTwins_) observer_.Note(text);
    toldTwins_ = told;
  }

  // A flashed unit awaited by its serial number, plugged in again after its unplug.
  bool Returning(const SerialDevice& adapter) const {
    const auto it = adapter.serial.empty() ? awaited_.end() : awaited_.find(SerialKey(adapter.serial));
    if (it == awaited_.end()) return false;
    // Its own port still there is another unit of the same serial number, not this one back.
    const auto own = adapters_.find(it->second.report.adapter.path);
    return own == adapters_.end() || own->second.unplugged;
  }

  void Ask(const SerialDevice& adapter) {
    const auto it = awaited_.find(SerialKey(adapter.serial));
    Watched& watched = adapters_[adapter.path];
    watched.adapter = adapter;
    watched.row = it->second.row;
    watched.report = std::move(it->second.report);
    watched.back = true;
    awaited_.erase(it);
    observer_.Returned(watched.row, adapter);
    watched.answer.emplace();
    Start(watched, [adapter, &watched] {
      watched.answer = AskVersion(OpenPathOf(adapter));
      watched.done->store(true);
    });
    if (!watched.worker.joinable()) Reap();
  }

  // A worker has ended: a unit flashed with success is awaited, a unit asked is confirmed or not.
  void Ended(const Watched& watched) {
    if (!options_.confirm) return;
    if (watched.answer) {
      AdapterReport report = *watched.report;
      Confirmation confirmation;
      confirmation.asked = true;
      confirmation.returnedOn = watched.adapter;
      confirmation.versionAfter = watched.answer->result;
      confirmation.openError = watched.answer->openError;
      confirmation.message = watched.answer->message;
      report.matched = Expect(confirmation.versionAfter, options_.expected);
      if (confirmation.versionAfter.outcome != VersionOutcome::Success) {
        confirmation.reason = NotConfirmedReason::NoAnswer;
      } else {
        confirmation.outcome =
            report.matched.value_or(true) ? ConfirmOutcome::Confirmed : ConfirmOutcome::VersionMismatch;
      }
      report.confirmation = confirmation;
      Tell(watched.row, report);
      return;
    }
    const bool flashed = watched.report && !watched.report->Busy() && watched.report->Succeeded();
    if (!flashed) return;
    Awaited awaited{watched.row, *watched.report, std::chrono::steady_clock::now() + options_.confirmWithin};
    const NotConfirmedReason reason = Unconfirmable(watched.adapter);
    if (reason != NotConfirmedReason::None) {
      NotConfirmed(awaited, reason);
      return;
    }
    awaited_[SerialKey(watched.adapter.serial)] = awaited;
  }

  NotConfirmedReason Unconfirmable(const SerialDevice& adapter) const {
    if (adapter.serial.empty()) return NotConfirmedReason::NoSerial;
    if (sharedSerials_.count(SerialKey(adapter.serial)) != 0) return NotConfirmedReason::SharedSerial;
    return NotConfirmedReason::None;
  }

  // Another unit of the run, being flashed, flashed or awaited, has this one's serial number.
  bool SerialElsewhere(const SerialDevice& adapter) const {
    if (awaited_.count(SerialKey(adapter.serial)) != 0) return true;
    return std::any_of(adapters_.begin(), adapters_.end(), [&adapter](const auto& entry) {
      return entry.first != adapter.path && !entry.second.unplugged &&
             SameSerial(entry.second.adapter.serial, adapter.serial);
    });
  }

  void GiveUpSerial(const std::string& serial) {
    const std::string key = SerialKey(serial);
    sharedSerials_.insert(key);
    const auto it = awaited_.find(key);
    if (it == awaited_.end()) return;
    NotConfirmed(it->second, NotConfirmedReason::SharedSerial);
    awaited_.erase(it);
  }

  void NotConfirmed(const Awaited& awaited, NotConfirmedReason reason) {
    AdapterReport report = awaited.report;
    Confirmation confirmation;
    confirmation.reason = reason;
    report.confirmation = confirmation;
    Tell(awaited.row, report);
  }

  void Tell(std::size_t row, AdapterReport& report) {
    report.expected = options_.expected;
    ++resolved_;
    if (report.confirmation->outcome == ConfirmOutcome::Confirmed) ++confirmed_;
    observer_.Confirmed(row, report);
  }

  const FirmwareImage& image_;
  AdapterList& list_;
  IWatchObserver& observer_;
  const WatchOptions& options_;
  Tally tally_;
  std::map<std::string, Watched> adapters_;  // by port, from plug-in to unplug; a node never moves
  std::size_t started_ = 0;
  std::string toldTwins_;  // by serial number: the ports that shared one, and the one taken, told last
  // With confirm, all on the watch's thread:
  std::map<std::string, Awaited> awaited_;  // by USB serial number (its SerialKey)
  std::set<std::string> sharedSerials_;     // the keys of serial numbers of more than one unit of the run
  std::size_t resolved_ = 0;                // flashed units told Confirmed
  std::size_t confirmed_ = 0;
};

}  // namespace

WatchResult WatchAndFlash(const FirmwareImage& image, PortMonitor& monitor, AdapterList& list, IWatchObserver& observer,
                          const WatchOptions& options) {
  const auto cancelled = [&options] { return options.cancel != nullptr && options.cancel->load(); };
  Watch watch(image, list, observer, options);
  WatchResult result;
  if (!watch.StartNew(result.message)) {
    result.end = WatchEnd::ListFailed;
    return result;
  }
  result.message.clear();
  auto listed = std::chrono::steady_clock::now();
  for (;;) {
    if (cancelled()) {
      result.end = WatchEnd::Cancelled;
      break;
    }
    if (watch.CountReached()) {
      result.end = WatchEnd::CountReached;
      break;
    }
    std::vector<PortChange> changes;
    if (!monitor.Wait(options.waitMs, changes)) {
      result.end = WatchEnd::MonitorFailed;
      break;
    }
    bool added = false;
    for (const PortChange& change : changes) {
      if (change.added) {
        added = true;
      } else {
        watch.Unplug(change.node);
      }
    }
    watch.Reap();
    watch.Expire(std::chrono::steady_clock::now());
    const bool relist = std::chrono::steady_clock::now() - listed >= options.relistEvery;
    if ((added || relist) && !watch.CountReached()) {
      std::string ignored;  // a look that fails is tried again at the next
      watch.StartNew(ignored);
      listed = std::chrono::steady_clock::now();
    }
  }
  // A cancel stops the transfers under way between two pieces; the count lets them end.
  watch.JoinAll();
  watch.Reap();
  watch.EndAwaited();
  return result;
}

}  // namespace mardiko
