#include "device/watch.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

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

 private:
  IFleetObserver& next_;
  mutable std::mutex mutex_;
  std::size_t succeeded_ = 0;
  std::size_t finished_ = 0;
};

// One adapter of the watch: its worker while it is being flashed, then its port
// (held after a transfer) until it is unplugged.
struct Watched {
  std::size_t row = 0;
  std::unique_ptr<HeldPort> held;
  std::unique_ptr<std::atomic<bool>> done = std::make_unique<std::atomic<bool>>(false);
  OpenError openError = OpenError::None;  // the worker's, read once done is set
  std::jthread worker;
  bool unplugged = false;  // while its worker still runs
};

class Watch {
 public:
  Watch(const FirmwareImage& image, AdapterList& list, IWatchObserver& observer, const WatchOptions& options)
      : image_(image), list_(list), observer_(observer), options_(options), tally_(observer) {}
  ~Watch() { JoinAll(); }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  bool CountReached() const { return options_.count > 0 && tally_.Succeeded() >= options_.count; }

  void Unplug(const std::string& port) {
    const auto it = adapters_.find(port);
    if (it == adapters_.end() || it->second.unplugged) return;
    observer_.Unplugged(it->second.row);
    it->second.unplugged = true;  // its hold ends once its worker, if any, has ended
  }

  void Reap() {
    for (auto it = adapters_.begin(); it != adapters_.end();) {
      Watched& watched = it->second;
      if (watched.worker.joinable() && watched.done->load()) {
        watched.worker.join();
        if (watched.openError == OpenError::Gone) {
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

  // Starts a worker for each adapter present that has none yet; false when the list can't be had.
  bool StartNew(std::string& message) {
    std::vector<AdapterInfo> present;
    if (!list_.List(present, message)) return false;
    // One that the list no longer shows has gone, even if its "remove" event was lost.
    for (auto& [port, watched] : adapters_) {
      const bool listed =
          std::any_of(present.begin(), present.end(), [&path = port](const AdapterInfo& a) { return a.path == path; });
      if (!listed) Unplug(port);
    }
    Reap();
    for (const AdapterInfo& adapter : present) {
      if (adapters_.count(adapter.path) != 0) continue;  // flashed or failed: waits for its unplug
      if (options_.count > 0 && tally_.SucceededOrUnderWay(started_) >= options_.count) break;
      // Flashed in turn (no threads), a cancel during one leaves the rest unstarted.
      if (options_.cancel != nullptr && options_.cancel->load()) break;
      Watched& watched = adapters_[adapter.path];
      watched.row = observer_.Row(adapter);
      ++started_;
      const auto flash = [this, adapter, &watched] {
        watched.openError = FlashAdapter(image_, adapter, watched.row, tally_, options_.cancel, watched.held).openError;
        watched.done->store(true);
      };
      try {
        watched.worker = std::jthread(flash);
      } catch (const std::system_error&) {
        // No thread to be had (a user's process limit): flashed here, the next after it.
        flash();
        if (watched.openError == OpenError::Gone) adapters_.erase(adapter.path);
      }
    }
    return true;
  }

  void JoinAll() {
    for (auto& [port, watched] : adapters_) {
      if (watched.worker.joinable()) watched.worker.join();
    }
  }

 private:
  const FirmwareImage& image_;
  AdapterList& list_;
  IWatchObserver& observer_;
  const WatchOptions& options_;
  Tally tally_;
  std::map<std::string, Watched> adapters_;  // by port, from plug-in to unplug; a node never moves
  std::size_t started_ = 0;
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
    const bool relist = std::chrono::steady_clock::now() - listed >= options.relistEvery;
    if ((added || relist) && !watch.CountReached()) {
      std::string ignored;  // a look that fails is tried again at the next
      watch.StartNew(ignored);
      listed = std::chrono::steady_clock::now();
    }
  }
  // A cancel stops the transfers under way between two pieces; the count lets them end.
  watch.JoinAll();
  return result;
}

}  // namespace mardiko
