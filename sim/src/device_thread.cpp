#include "devsim/device_thread.h"

#include <chrono>
#include <string>
#include <utility>

#include "session_engine.h"

namespace devsim {

DeviceThread::DeviceThread(int fd, Config config, std::function<void()> onHangUp, OpenWatch* watch)
    : config_(std::move(config)), onHangUp_(std::move(onHangUp)), watch_(watch) {
  Start(fd);
}

DeviceThread::~DeviceThread() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void DeviceThread::Start(int fd) {
  {
    std::lock_guard lock(mutex_);
    serving_ = true;
  }
  thread_ = std::thread([this, fd] { Serve(fd); });
}

void DeviceThread::Serve(int fd) {
  for (;;) {
    Config config;
    unsigned generation = 0;
    {
      std::lock_guard lock(mutex_);
      config = config_;
      generation = generation_;
      reconfigure_ = false;
    }
    if (stop_) return;
    Record record = RunSessionWithAbort(fd, config, &stop_, &reconfigure_, watch_);
    if (record.kind == SessionKind::None && !record.hungUp) {
      if (stop_) return;
      continue;  // picked up a new configuration before any byte came
    }
    const bool hungUp = record.hungUp;
    if (hungUp && onHangUp_) onHangUp_();
    {
      std::lock_guard lock(mutex_);
      // The new firmware answers from the next session on, whatever the host does in between.
      if (record.downloadComplete && config.versionAfterDownload && generation == generation_) {
        config_.version = *config.versionAfterDownload;
      }
      records_.push_back(std::move(record));
      if (hungUp) serving_ = false;
    }
    recorded_.notify_all();
    if (hungUp) return;
  }
}

Record DeviceThread::WaitRecord(int timeoutMs) {
  std::unique_lock lock(mutex_);
  if (!recorded_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !records_.empty(); })) {
    Record record;
    record.timedOut = true;
    record.violations.push_back("no session ended within " + std::to_string(timeoutMs) + " ms");
    return record;
  }
  Record record = std::move(records_.front());
  records_.pop_front();
  return record;
}

void DeviceThread::Reset(Config config) {
  std::lock_guard lock(mutex_);
  config_ = std::move(config);
  ++generation_;
  reconfigure_ = true;
}

std::string DeviceThread::Version() const {
  std::lock_guard lock(mutex_);
  return config_.version;
}

void DeviceThread::Rebind(int fd, Config config, OpenWatch* watch) {
  // Only a thread that has hung up has ended by itself; any other is stopped first.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  stop_ = false;
  watch_ = watch;
  {
    std::lock_guard lock(mutex_);
    config_ = std::move(config);
    ++generation_;
  }
  Start(fd);
}

bool DeviceThread::Serving() const {
  std::lock_guard lock(mutex_);
  return serving_;
}

}  // namespace devsim
