#include "fleet_log.h"

#include <cstdio>
#include <system_error>

#include "report_json.h"

namespace mardiko {

FleetLog::~FleetLog() {
  Finish();
}

std::string FleetLog::Open(const std::string& path) {
  path_ = path;
  std::string error = file_.Open(path);
  if (!error.empty()) return error;
  try {
    writer_ = std::jthread([this](const std::stop_token& stop) { Serve(stop); });
  } catch (const std::system_error&) {
    writesInline_ = true;  // no thread to be had: each record is written by the one who posts it
  }
  return {};
}

void FleetLog::Post(const AdapterReport& report, std::chrono::system_clock::time_point time, std::string port) {
  Pending record{LogRecordJson(report, trace_, time).dump() + "\n", std::move(port)};
  if (writesInline_) {
    const std::lock_guard lock(mutex_);  // one record at a time, as the writer would
    std::vector<Pending> one;
    one.push_back(std::move(record));
    Write(one);
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(std::move(record));
  }
  wake_.notify_all();
}

void FleetLog::Serve(const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, stop, [this] { return !queue_.empty(); });
    if (queue_.empty()) return;  // stopped with nothing left
    std::vector<Pending> batch(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
    queue_.clear();
    writing_ = true;
    lock.unlock();  // records keep coming in while these reach the disk
    Write(batch);
    lock.lock();
    writing_ = false;
    wake_.notify_all();
  }
}

void FleetLog::Write(std::vector<Pending>& batch) {
  std::vector<const Pending*> written;
  for (const Pending& record : batch) {
    if (const std::string error = file_.AppendUnsynced(record.text); !error.empty()) {
      Fail(record, error);
    } else {
      written.push_back(&record);
    }
  }
  if (written.empty()) return;
  // One sync for the batch: a record counts once it is on the disk.
  if (const std::string error = file_.Sync(); !error.empty()) {
    for (const Pending* record : written) Fail(*record, error);
  }
}

void FleetLog::Fail(const Pending& record, const std::string& error) {
  ++failed_;  // under mutex_ when written inline; else by the writer alone, read after it has ended
  std::fprintf(stderr, "mardiko-cli: log %s: %s; the result of %s is not recorded\n", path_.c_str(), error.c_str(),
               record.port.c_str());
  std::fflush(stderr);
}

std::size_t FleetLog::Finish() {
  if (writer_.joinable()) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return queue_.empty() && !writing_; });
    }
    writer_.request_stop();
    writer_.join();
  }
  const std::lock_guard lock(mutex_);
  return failed_;
}

}  // namespace mardiko
