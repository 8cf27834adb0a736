// The device port against a umockdev testbed: discovery by interface class
// through the device-setup module, the exclusive open, the line rate, release.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/device_port.h"
#include "platform/message_box.h"
#include "platform/win32.h"
#include "pty_pair.h"
#include "support/mock_testbed.h"

namespace {

const std::string kClass = "{6E21B4A7-0C93-4D5F-A8E2-73F10B9C5D46}";
const std::string kClassLower = "{6e21b4a7-0c93-4d5f-a8e2-73f10b9c5d46}";
const std::string kOtherClass = "{00000000-0000-0000-0000-000000000000}";
const std::string kCannotOpen = "Can not open Virtual UART COM driver";

// Records each message and lets a test look at the port while the box is "up".
class WatchingBox : public IMessageBox {
 public:
  void Show(std::string_view text) override {
    messages.emplace_back(text);
    if (onShow) onShow();
  }
  std::vector<std::string> messages;
  std::function<void()> onShow;
};

bool ModuleLoaded(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

bool SetupModuleLoaded() {
  return ModuleLoaded(MARDIKO_SETUPAPI_MODULE_PATH);
}

HANDLE HoldExclusively(const std::string& node) {
  return CreateFileA(node.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// True when bytes written through the port arrive at the device end fd.
bool ReachesDeviceEnd(HANDLE port, int deviceFd) {
  DWORD sent = 0;
  if (!WriteFile(port, "PING", 4, &sent, nullptr)) return false;
  std::string got;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (got.size() < 4 && std::chrono::steady_clock::now() < until) {
    pollfd pfd{deviceFd, POLLIN, 0};
    if (poll(&pfd, 1, 100) <= 0) continue;
    char buffer[8];
    const ssize_t n = read(deviceFd, buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
  }
  return got == "PING";
}

DWORD LineRate(HANDLE port) {
  DCB dcb{};
  dcb.DCBlength = 28;
  return GetCommState(port, &dcb) ? dcb.BaudRate : 0;
}

void ExpectClosedAfter(const DevicePort& port, const WatchingBox& box, const std::string& message) {
  EXPECT_EQ(box.messages, std::vector<std::string>{message});
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(SetupModuleLoaded()) << "the device-setup module must be unloaded again";
}

// Who else has a tty: nobody, a handle of this program, another program that
// merely has it open (no lock), or a live UUCP lock file (stale: its process is
// gone, so it holds nothing).
enum class Holder { None, OurHandle, OtherProgram, LiveLockFile, StaleLockFile };

struct TtyRow {
  const char* name;
  std::optional<std::string> classValue;
  Holder holder = Holder::None;
};

// A child process that holds the tty open, or only stands for a lock file's
// pid, until the object goes.
class OtherProgram {
 public:
  explicit OtherProgram(const std::string& node = {}) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      const bool ok = node.empty() || open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK) >= 0;
      if (write(ready[1], ok ? "1" : "0", 1) != 1) _exit(2);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char ok = '0';
    ready_ = read(ready[0], &ok, 1) == 1 && ok == '1';
    close(ready[0]);
  }
  ~OtherProgram() { End(); }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;
  bool Ready() const { return ready_; }
  pid_t Pid() const { return pid_; }
  void End() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

void WriteLockFile(const std::string& file, pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  std::FILE* out = std::fopen(file.c_str(), "w");
  if (out == nullptr) return;
  std::fputs(text, out);
  std::fclose(out);
}

struct DiscoveryCase {
  const char* name;
  std::vector<TtyRow> ttys;  // added in this order
  int opened;                // index into ttys, -1: none
};

void PrintTo(const DiscoveryCase& c, std::ostream* os) {
  *os << c.name;
}

class Discovery : public ::testing::TestWithParam<DiscoveryCase> {};

TEST_P(Discovery, OpensTheFirstFreeInterfaceOfTheClass) {
  const DiscoveryCase& c = GetParam();
  MockTestbed bed;
  std::vector<std::string> nodes;
  std::vector<HANDLE> held;
  std::vector<std::unique_ptr<OtherProgram>> others;
  for (const TtyRow& row : c.ttys) {
    nodes.push_back(bed.AddUsbTty({row.name, row.classValue}));
    const std::string lockFile = bed.LockFolder() + "/LCK.." + row.name;
    switch (row.holder) {
      case Holder::None:
        break;
      case Holder::OurHandle:
        held.push_back(HoldExclusively(nodes.back()));
        ASSERT_NE(held.back(), INVALID_HANDLE_VALUE);
        break;
      case Holder::OtherProgram:
        others.push_back(std::make_unique<OtherProgram>(nodes.back()));
        ASSERT_TRUE(others.back()->Ready());
        break;
      case Holder::LiveLockFile:
      case Holder::StaleLockFile:
        others.push_back(std::make_unique<OtherProgram>());
        WriteLockFile(lockFile, others.back()->Pid());
        if (row.holder == Holder::StaleLockFile) others.back()->End();
        break;
    }
  }

  WatchingBox box;
  bool loadedWhileShown = false;
  box.onShow = [&] { loadedWhileShown = SetupModuleLoaded(); };
  DevicePort port(box);
  const int result = port.OpenDevicePort();

  if (c.opened < 0) {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(port.LastOpenError(), OpenError::NotFound);
    ExpectClosedAfter(port, box, kCannotOpen);
    EXPECT_TRUE(loadedWhileShown) << "the message comes before the release";
  } else {
    ASSERT_EQ(result, 1) << (box.messages.empty() ? "" : box.messages.front());
    EXPECT_TRUE(box.messages.empty());
    EXPECT_TRUE(port.IsOpen());
    EXPECT_TRUE(SetupModuleLoaded()) << "the module stays loaded while the port is open";
    EXPECT_EQ(LineRate(port.Port()), 0xFFFFFFFFu);
    EXPECT_TRUE(ReachesDeviceEnd(port.Port(), bed.DeviceFd(nodes[static_cast<std::size_t>(c.opened)])));
    port.CloseDevicePort();
    EXPECT_FALSE(SetupModuleLoaded());
  }
  for (const HANDLE h : held) CloseHandle(h);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Discovery,
    ::testing::Values(
        DiscoveryCase{"NonePresent", {}, -1}, DiscoveryCase{"OnePresent", {{"ttyACM0", kClass}}, 0},
        DiscoveryCase{"ClassInLowerCase", {{"ttyACM0", kClassLower}}, 0},
        DiscoveryCase{"OneBusy", {{"ttyACM0", kClass, Holder::OurHandle}}, -1},
        DiscoveryCase{"TwoFirstBusy", {{"ttyACM0", kClass, Holder::OurHandle}, {"ttyACM1", kClass}}, 1},
        DiscoveryCase{
            "TwoFirstOpenInAnotherProgram", {{"ttyACM0", kClass, Holder::OtherProgram}, {"ttyACM1", kClass}}, 1},
        DiscoveryCase{"OneOpenInAnotherProgram", {{"ttyACM0", kClass, Holder::OtherProgram}}, -1},
        DiscoveryCase{"TwoFirstLocked", {{"ttyACM0", kClass, Holder::LiveLockFile}, {"ttyACM1", kClass}}, 1},
        DiscoveryCase{"StaleLockHoldsNothing", {{"ttyACM0", kClass, Holder::StaleLockFile}}, 0},
        DiscoveryCase{"TtyWithoutPropertyIgnored", {{"ttyACM0", std::nullopt}, {"ttyACM1", kClass}}, 1},
        DiscoveryCase{"OtherClassIgnored", {{"ttyACM0", kOtherClass}}, -1},
        DiscoveryCase{"NodeOrderNotAddingOrder", {{"ttyACM1", kClass}, {"ttyACM0", kClass}}, 1}),
    [](const ::testing::TestParamInfo<DiscoveryCase>& row) { return std::string(row.param.name); });

// A symlink to the pty slave at a path of exactly length characters (two
// components under a fresh folder in /tmp), removed again at the end.
class LongPath {
 public:
  LongPath(std::size_t length, const std::string& target) {
    char base[] = "/tmp/mardiko-path-XXXXXX";
    if (mkdtemp(base) == nullptr) return;
    base_ = base;
    const std::size_t used = base_.size() + 1 + 200 + 1;
    if (length <= used) return;
    dir_ = base_ + "/" + std::string(200, 'd');
    path_ = dir_ + "/" + std::string(length - used, 'p');
    if (mkdir(dir_.c_str(), 0700) != 0 || symlink(target.c_str(), path_.c_str()) != 0) path_.clear();
  }
  ~LongPath() {
    if (!path_.empty()) unlink(path_.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
    if (!base_.empty()) rmdir(base_.c_str());
  }
  LongPath(const LongPath&) = delete;
  LongPath& operator=(const LongPath&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string base_, dir_, path_;
};

// udev and umockdev make no node whose path exceeds one file name, so the path
// limit is shown with the module build that lists the paths it is given.
TEST(DiscoveryPaths, PathOf260CharactersOrMoreIsPassedOver) {
  struct Row {
    std::size_t length;
    bool withShortPathAfter;
    int opened;  // 0 the long path, 1 the short one, -1 none
  };
  for (const Row& row : {Row{259, false, 0}, Row{260, false, -1}, Row{400, false, -1}, Row{260, true, 1}}) {
    SCOPED_TRACE("length " + std::to_string(row.length));
    PtyPair longPty;
    PtyPair shortPty;
    ASSERT_TRUE(longPty.Ok() && shortPty.Ok());
    const LongPath longPath(row.length, longPty.SlavePath());
    ASSERT_EQ(longPath.Path().size(), row.length);
    std::string listed = longPath.Path() + "\n";
    if (row.withShortPathAfter) listed += shortPty.SlavePath() + "\n";
    setenv("MARDIKO_TEST_INTERFACE_PATHS", listed.c_str(), 1);

    WatchingBox box;
    DevicePort port(box);
    port.SetSetupLibraryName(MARDIKO_SETUPAPI_LISTED_PATH);
    const int result = port.OpenDevicePort();
    unsetenv("MARDIKO_TEST_INTERFACE_PATHS");
    if (row.opened < 0) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(box.messages, std::vector<std::string>{kCannotOpen});
      EXPECT_FALSE(port.IsOpen());
      EXPECT_FALSE(ModuleLoaded(MARDIKO_SETUPAPI_LISTED_PATH));
    } else {
      ASSERT_EQ(result, 1) << (box.messages.empty() ? "" : box.messages.front());
      EXPECT_TRUE(ReachesDeviceEnd(port.Port(), (row.opened == 0 ? longPty : shortPty).Master()));
    }
  }
}

TEST(DevicePortState, OpenWhileOpenReleasesThenFindsTheSameDeviceAgain) {
  MockTestbed bed;
  const std::string node = bed.AddUsbTty({"ttyACM0", kClass});
  WatchingBox box;
  DevicePort port(box);
  ASSERT_EQ(port.OpenDevicePort(), 1);
  ASSERT_EQ(port.OpenDevicePort(), 1) << "the first open's exclusive hold must be released before the search";
  EXPECT_TRUE(box.messages.empty());
  EXPECT_TRUE(ReachesDeviceEnd(port.Port(), bed.DeviceFd(node)));
  port.CloseDevicePort();
  EXPECT_FALSE(SetupModuleLoaded()) << "each open loads the module once and each close unloads it";
}

TEST(DevicePortState, CloseBeforeAnyOpenAndTwiceChangesNothing) {
  MockTestbed bed;
  const std::string node = bed.AddUsbTty({"ttyACM0", kClass});
  WatchingBox box;
  DevicePort port(box);
  port.CloseDevicePort();
  EXPECT_FALSE(port.IsOpen());
  ASSERT_EQ(port.OpenDevicePort(), 1);
  port.CloseDevicePort();
  port.CloseDevicePort();
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.Port(), INVALID_HANDLE_VALUE);
  EXPECT_TRUE(box.messages.empty());
  const HANDLE again = HoldExclusively(node);
  EXPECT_NE(again, INVALID_HANDLE_VALUE) << "the port was released";
  CloseHandle(again);
}

TEST(DevicePortState, DestructorReleasesThePort) {
  MockTestbed bed;
  const std::string node = bed.AddUsbTty({"ttyACM0", kClass});
  WatchingBox box;
  {
    DevicePort port(box);
    ASSERT_EQ(port.OpenDevicePort(), 1);
  }
  EXPECT_FALSE(SetupModuleLoaded());
  const HANDLE again = HoldExclusively(node);
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
}

// The list for flashing every adapter: each interface of the class with its USB
// ids and serial number, others left out, nothing opened (a held adapter is
// listed and stays held by its holder), the module released again.
TEST(DevicePortList, ListsEveryAdapterOfTheClassWithoutOpeningAny) {
  MockTestbed bed;
  const std::string first = bed.AddUsbTty({"ttyACM0", kClass, "1234", "5678", "SN-A"});
  bed.AddUsbTty({"ttyACM1", kOtherClass});
  const std::string held = bed.AddUsbTty({"ttyACM2", kClassLower, "abcd", "0001", std::nullopt});
  bed.AddUsbTty({"ttyUSB0", std::nullopt});
  bed.AddPlainTty("ttyS0");
  const HANDLE holder = HoldExclusively(held);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);

  WatchingBox box;
  DevicePort port(box);
  std::vector<AdapterInfo> adapters;
  ASSERT_EQ(port.ListAdapters(adapters), OpenError::None);
  EXPECT_TRUE(box.messages.empty());
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(SetupModuleLoaded());
  ASSERT_EQ(adapters.size(), 2u);
  EXPECT_EQ(adapters[0].path, first);
  EXPECT_EQ(adapters[0].vendorId, "1234");
  EXPECT_EQ(adapters[0].productId, "5678");
  EXPECT_EQ(adapters[0].serial, "SN-A");
  EXPECT_EQ(adapters[1].path, held);
  EXPECT_EQ(adapters[1].vendorId, "abcd");
  EXPECT_EQ(adapters[1].serial, "");
  EXPECT_TRUE(ReachesDeviceEnd(holder, bed.DeviceFd(held))) << "the holder keeps its port";
  CloseHandle(holder);
}

TEST(DevicePortLine, RefusedLineRateGivesSetCommStateErrorAndAClosedPort) {
  MockTestbed bed;
  const std::string node = bed.AddUsbTty({"ttyACM0", kClass});
  bed.RefuseAllOnesRate(node);
  WatchingBox box;
  DevicePort port(box);
  bool heldWhileShown = false;
  box.onShow = [&] { heldWhileShown = port.IsOpen(); };
  EXPECT_EQ(port.OpenDevicePort(), 0);
  EXPECT_EQ(port.LastOpenError(), OpenError::SetCommStateFailed);
  ExpectClosedAfter(port, box, "SetCommState error");
  EXPECT_TRUE(heldWhileShown) << "the port is still held while the message is up";
  const HANDLE again = HoldExclusively(node);
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
}

TEST(DevicePortSetup, ModuleThatCannotServeGivesSetupError) {
  char notALibrary[] = "/tmp/mardiko-not-a-module-XXXXXX";
  const int fd = mkstemp(notALibrary);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "not a library\n", 14), 14);
  close(fd);

  MockTestbed bed;
  bed.AddUsbTty({"ttyACM0", kClass});  // present, so only the module can fail
  for (const std::string& name : {std::string(MARDIKO_SETUPAPI_NO_CLASS_DEVS_PATH),
                                  std::string("/nonexistent/libmardiko-setupapi.so"), std::string(notALibrary)}) {
    SCOPED_TRACE(name);
    WatchingBox box;
    DevicePort port(box);
    port.SetSetupLibraryName(name);
    EXPECT_EQ(port.OpenDevicePort(), 0);
    EXPECT_EQ(port.LastOpenError(), OpenError::SetupUnavailable);
    EXPECT_EQ(box.messages, std::vector<std::string>{"Setup error"});
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(ModuleLoaded(name.c_str())) << "unloaded again";

    std::vector<AdapterInfo> adapters;
    EXPECT_EQ(port.ListAdapters(adapters), OpenError::SetupUnavailable);
    EXPECT_TRUE(adapters.empty());
    EXPECT_FALSE(ModuleLoaded(name.c_str())) << "unloaded again after the list";
  }
  std::remove(notALibrary);
}

// The explicit path (the command line's --port): no discovery, no module.
TEST(DevicePortPath, OpensConfiguresOrSaysWhy) {
  PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  char file[] = "/tmp/mardiko-port-file-XXXXXX";
  const int fd = mkstemp(file);
  ASSERT_GE(fd, 0);
  close(fd);

  {
    WatchingBox box;
    DevicePort port(box);
    ASSERT_EQ(port.OpenPortPath(pty.SlavePath()), OpenError::None);
    EXPECT_TRUE(box.messages.empty());
    EXPECT_FALSE(SetupModuleLoaded());
    EXPECT_EQ(LineRate(port.Port()), 0xFFFFFFFFu);
    EXPECT_TRUE(ReachesDeviceEnd(port.Port(), pty.Master()));

    // The read time-outs are set: a one-byte read of a silent device ends empty after 2100 ms.
    char byte = 0;
    DWORD got = 9;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ReadFile(port.Port(), &byte, 1, &got, nullptr));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(got, 0u);
    EXPECT_GE(ms, 2080);
    EXPECT_LE(ms, 2800);

    // A second program (or a second port object) finds it busy, and says so in its code.
    WatchingBox otherBox;
    DevicePort other(otherBox);
    EXPECT_EQ(other.OpenPortPath(pty.SlavePath()), OpenError::Busy);
    EXPECT_EQ(other.LastOpenError(), OpenError::Busy);
    EXPECT_EQ(otherBox.messages, std::vector<std::string>{kCannotOpen});
  }

  struct Row {
    std::string path;
    const char* message;
    OpenError error;
  };
  for (const Row& row : {Row{"/nonexistent/ttyACM0", kCannotOpen.c_str(), OpenError::Gone},
                         Row{file, "GetCommState error", OpenError::GetCommStateFailed}}) {
    WatchingBox box;
    DevicePort port(box);
    EXPECT_EQ(port.OpenPortPath(row.path), row.error) << row.path;
    EXPECT_EQ(port.LastOpenError(), row.error) << row.path;
    EXPECT_EQ(box.messages, std::vector<std::string>{row.message});
    EXPECT_FALSE(port.IsOpen());
  }
  std::remove(file);
}

}  // namespace
