#include "devsim/pty_device.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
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

PtyDevice::PtyDevice(Config config) {
  Open();
  try {
    thread_ = std::make_unique<DeviceThread>(
        master_, std::move(config), [this] { CloseMaster(); }, watch_.get());
  } catch (...) {
    CloseMaster();
    throw;
  }
}

PtyDevice::~PtyDevice() {
  thread_.reset();
  CloseMaster();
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
  // Made after the opening above, so the count starts with no host.
  std::unique_ptr<OpenWatch> watch;
  try {
    watch = std::make_unique<OpenWatch>(name.data());
  } catch (...) {
    close(master);
    throw;
  }
  std::lock_guard lock(mutex_);
  watch_ = std::move(watch);
  master_ = master;
  slavePath_ = name.data();
}

// Closing the master is what makes the host's end see the hang-up.
void PtyDevice::CloseMaster() {
  std::lock_guard lock(mutex_);
  if (master_ >= 0) close(master_);
  master_ = -1;
}

std::string PtyDevice::SlavePath() const {
  std::lock_guard lock(mutex_);
  return slavePath_;
}

Record PtyDevice::WaitRecord(int timeoutMs) {
  return thread_->WaitRecord(timeoutMs);
}

std::string PtyDevice::Version() const {
  return thread_->Version();
}

void PtyDevice::Reset(Config config) {
  if (thread_->Serving()) {
    thread_->Reset(std::move(config));
    return;
  }
  // The last session hung up and closed the pty: serve a new one.
  Open();
  thread_->Rebind(master_, std::move(config), watch_.get());
}

}  // namespace devsim
