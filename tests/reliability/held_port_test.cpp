// A port held by another program at each stage of the open: before discovery, and grabbed by a
// second process in the moment between the trial open and the exclusive open. Discovery runs
// over a umockdev testbed; the adapters are played by the simulator on the nodes' device ends.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device/device_port.h"
#include "device/download.h"
#include "device/version_query.h"
#include "devsim/session.h"
#include "mock_ports.h"
#include "support.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

// The one seam: this executable's flock runs a test's hook just before the port layer takes the
// exclusive lock, which is after the trial handle has been closed.
namespace {
std::function<void(int fd)> g_beforeExclusiveLock;
}

extern "C" int flock(int fd, int operation) {
  using Flock = int (*)(int, int);
  static const auto real = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
  if ((operation & LOCK_EX) != 0 && g_beforeExclusiveLock) std::exchange(g_beforeExclusiveLock, nullptr)(fd);
  return real(fd, operation);
}

namespace {

constexpr int kNeverBlocksMs = 2000;  // the 100 ms wait before discovery and generous slack

// Another program holding the port: a child process with its own open of the file behind fd of
// this process and an exclusive lock on it, until the object goes.
class OtherProgram {
 public:
  explicit OtherProgram(const std::string& file) {
    int ready[2];
    int release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      const int held = open(file.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      const char ok = held >= 0 && syscall(SYS_flock, held, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
      (void)!write(ready[1], &ok, 1);
      char byte;
      (void)!read(release[0], &byte, 1);  // until the parent closes its end
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char ok = 0;
    holding_ = read(ready[0], &ok, 1) == 1 && ok == 1;
    close(ready[0]);
  }
  ~OtherProgram() {
    if (release_ >= 0) close(release_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;
  bool Holding() const { return holding_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool holding_ = false;
};

// The simulated adapter on a node's device end, one session, until stopped.
class Adapter {
 public:
  explicit Adapter(int fd) : thread_([this, fd] { record_ = devsim::RunSession(fd, devsim::Config{}, &stop_); }) {}
  ~Adapter() { Stop(); }
  Adapter(const Adapter&) = delete;
  Adapter& operator=(const Adapter&) = delete;
  const devsim::Record& Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return record_;
  }

 private:
  std::atomic<bool> stop_{false};
  devsim::Record record_;
  std::thread thread_;
};

enum class Op { Download, Query };

struct HeldCase {
  const char* name;
  int adapters;
  int heldBefore;    // adapter held before discovery, -1: none
  bool grabBetween;  // another program takes the lock between the trial and the exclusive open
  Op op;
  int served;  // adapter the operation must reach, -1: none
};

void PrintTo(const HeldCase& c, std::ostream* out) {
  *out << c.name;
}

class HeldPort : public testing::TestWithParam<HeldCase> {};

TEST_P(HeldPort, IsPassedOverOrReportedWithoutBlocking) {
  const HeldCase& c = GetParam();
  MockPorts bed;
  std::vector<std::string> nodes;
  std::vector<std::unique_ptr<Adapter>> adapters;
  for (int i = 0; i < c.adapters; ++i) {
    nodes.push_back(bed.AddAdapter());
    adapters.push_back(std::make_unique<Adapter>(bed.DeviceFd(nodes.back())));
  }
  std::unique_ptr<OtherProgram> holder;
  if (c.heldBefore >= 0) {
    holder = std::make_unique<OtherProgram>(nodes[static_cast<std::size_t>(c.heldBefore)]);
    ASSERT_TRUE(holder->Holding());
  }
  bool grabbed = false;
  if (c.grabBetween) {
    g_beforeExclusiveLock = [&](int fd) {
      holder = std::make_unique<OtherProgram>("/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd));
      grabbed = holder->Holding();
    };
  }

  const Firmware fw = MakeFirmware();
  TempDir dir;
  const std::string hexPath = dir.Write("fw.hex", fw.text);
  RecordingBox box;
  DevicePort port(box);
  const auto start = std::chrono::steady_clock::now();
  std::string expected = c.served < 0 ? std::string(kCannotOpen) : std::string();
  if (c.op == Op::Download) {
    RunFirmwareDownload(hexPath, port, box);
    if (c.served >= 0) expected = kSuccess;
  } else {
    QueryFirmwareVersion(port, box);
    if (c.served >= 0) expected = "Tavo OCD F/W V1.00";
  }
  const std::int64_t elapsed = ElapsedMs(start);
  const bool openAfter = port.IsOpen();
  port.CloseDevicePort();
  g_beforeExclusiveLock = nullptr;

  EXPECT_EQ(grabbed, c.grabBetween);
  EXPECT_EQ(box.messages, std::vector<std::string>{expected});
  EXPECT_EQ(openAfter, c.op == Op::Download && c.served >= 0);
  EXPECT_LE(elapsed, (c.served >= 0 ? 3000 : 0) + kNeverBlocksMs);
  holder.reset();
  for (int i = 0; i < c.adapters; ++i) {
    const devsim::Record& record = adapters[static_cast<std::size_t>(i)]->Stop();
    if (i == c.served) {
      EXPECT_TRUE(record.Clean()) << devsim::Summary(record);
    } else {
      EXPECT_EQ(record.bytesReceived, 0u) << "adapter " << i << ": " << devsim::Summary(record);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stages, HeldPort,
                         testing::Values(HeldCase{"HeldBeforeDiscoveryDownload", 1, 0, false, Op::Download, -1},
                                         HeldCase{"HeldBeforeDiscoveryQuery", 1, 0, false, Op::Query, -1},
                                         HeldCase{"FirstOfTwoHeldDownload", 2, 0, false, Op::Download, 1},
                                         HeldCase{"FirstOfTwoHeldQuery", 2, 0, false, Op::Query, 1},
                                         HeldCase{"GrabbedAfterTrialDownload", 1, -1, true, Op::Download, -1},
                                         HeldCase{"GrabbedAfterTrialQuery", 1, -1, true, Op::Query, -1},
                                         // The exclusive open is not retried on the next adapter.
                                         HeldCase{"GrabbedAfterTrialOfFirstOfTwo", 2, -1, true, Op::Download, -1}),
                         [](const testing::TestParamInfo<HeldCase>& row) { return std::string(row.param.name); });

// A second instance while a finished download still holds the port: refused at once, and the
// first keeps its port.
TEST(HeldPort, SecondInstanceIsRefusedWhileADownloadHoldsThePort) {
  MockPorts bed;
  const std::string node = bed.AddAdapter();
  Adapter adapter(bed.DeviceFd(node));
  const Firmware fw = MakeFirmware();
  TempDir dir;
  const std::string hexPath = dir.Write("fw.hex", fw.text);
  RecordingBox first;
  DevicePort firstPort(first);
  ASSERT_EQ(RunFirmwareDownload(hexPath, firstPort, first), DownloadOutcome::Success);
  ASSERT_TRUE(firstPort.IsOpen());

  for (const Op op : {Op::Download, Op::Query}) {
    RecordingBox second;
    DevicePort secondPort(second);
    const auto start = std::chrono::steady_clock::now();
    if (op == Op::Download) {
      EXPECT_EQ(RunFirmwareDownload(hexPath, secondPort, second), DownloadOutcome::OpenFailed);
    } else {
      EXPECT_EQ(QueryFirmwareVersion(secondPort, second).outcome, VersionOutcome::OpenFailed);
    }
    EXPECT_LE(ElapsedMs(start), kNeverBlocksMs);
    EXPECT_EQ(second.messages, std::vector<std::string>{std::string(kCannotOpen)});
    EXPECT_FALSE(secondPort.IsOpen());
  }
  EXPECT_TRUE(firstPort.IsOpen());
  firstPort.CloseDevicePort();
  EXPECT_TRUE(adapter.Stop().Clean());
}

}  // namespace
