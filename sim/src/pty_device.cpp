#include "devsim/pty_device.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "session_engine.h"

namespace devsim {

namespace {

[[noreturn]] void Fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void MakeRaw(int fd, const char* what) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) Fail(what);
  cfmakeraw(&settings);
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &settings) != 0) Fail(what);
}

}  // namespace

PtyDevice::PtyDevice(Config config) : config_(std::move(config)) {
  Open();
  thread_ = std::thread([this] { Serve(); });
}

PtyDevice::~PtyDevice() {
  StopThread();
  if (master_ >= 0) close(master_);
}

void PtyDevice::Open() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) Fail("posix_openpt");
  std::array<char, 128> name{};
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name.data(), name.size()) != 0) {
    const int error = errno;
    close(master);
    errno = error;
    Fail("pty slave");
  }
  try {
    MakeRaw(master, "raw mode on the pty master");
    // The slave keeps its settings while the master stays open, so a host that opens it later finds
    // a raw line (no echo, no newline translation) even before it sets its own mode.
    const int slave = open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) Fail("open pty slave");
    try {
      MakeRaw(slave, "raw mode on the pty slave");
    } catch (...) {
      close(slave);
      throw;
    }
    close(slave);
  } catch (...) {
    close(master);
    throw;
  }
  std::lock_guard lock(mutex_);
  master_ = master;
  slavePath_ = name.data();
}

void PtyDevice::Serve() {
  for (;;) {
    Config config;
    {
      std::lock_guard lock(mutex_);
      config = config_;
      reconfigure_ = false;
    }
    if (stop_) return;
    Record record = RunSessionWithAbort(master_, config, &stop_, &reconfigure_);
    if (record.kind == SessionKind::None && !record.hungUp) {
      if (stop_) return;
      continue;  // picked up a new configuration before any byte came
    }
    const bool hungUp = record.hungUp;
    {
      std::lock_guard lock(mutex_);
      records_.push_back(std::move(record));
      if (hungUp) {
        // Closing the master is what makes the host's end see the hang-up.
        close(master_);
        master_ = -1;
      }
    }
    recorded_.notify_all();
    if (hungUp) return;
  }
}

void PtyDevice::StopThread() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::string PtyDevice::SlavePath() const {
  std::lock_guard lock(mutex_);
  return slavePath_;
}

Record PtyDevice::WaitRecord(int timeoutMs) {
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

void PtyDevice::Reset(Config config) {
  bool reopen = false;
  {
    std::lock_guard lock(mutex_);
    config_ = std::move(config);
    reconfigure_ = true;
    reopen = master_ < 0;
  }
  if (!reopen) return;
  // The last session hung up and closed the pty: serve a new one.
  if (thread_.joinable()) thread_.join();
  Open();
  stop_ = false;
  thread_ = std::thread([this] { Serve(); });
}

}  // namespace devsim
