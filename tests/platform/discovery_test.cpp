// The device port against a umockdev testbed: discovery by interface class
// through udev, the exclusive open, the line rate, release.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/device_port.h"
#include "platform/serial_port.h"
#include "pty_pair.h"
#include "support/mock_testbed.h"
#include "tty_settings.h"
#include "watching_box.h"

namespace {

using mardiko::DevicePort;
using mardiko::OpenError;
using mardiko::OpenSerialPort;
using mardiko::ReadResult;
using mardiko::ReadStatus;
using mardiko::SerialDevice;
using mardiko::SerialPort;
using mardiko::ShareMode;

// The same class in both cases, since the match must not depend on how the property is spelled.
const std::string kClass = "{6E21B4A7-0C93-4D5F-A8E2-73F10B9C5D46}";
const std::string kClassLower = "{6e21b4a7-0c93-4d5f-a8e2-73f10b9c5d46}";
const std::string kOtherClass = "{00000000-0000-0000-0000-000000000000}";
const std::string kCannotOpen = "Can not open Virtual UART COM driver";

// The hold lasts as long as the returned port. Called as HoldExclusively(node).IsOpen() it is a
// probe: true when nobody holds the node, and released again at the end of the statement.
SerialPort HoldExclusively(const std::string& node) {
  return OpenSerialPort(node, ShareMode::Exclusive).port;
}

// The line rate the port layer set on the tty whose device end is fd.
std::uint32_t LineRate(int deviceFd) {
  const std::optional<TtySettings> settings = ReadTtySettings(deviceFd);
  // Unreadable settings give 0, which fails the comparison with the expected rate instead of
  // passing unnoticed.
  return settings ? settings->outputRate : 0;
}

// Comparing the whole list checks that the message was shown once and that no other came with it.
void ExpectClosedAfter(const DevicePort& port, const RecordingBox& box, const std::string& message) {
  EXPECT_EQ(box.messages, std::vector<std::string>{message});
  EXPECT_FALSE(port.IsOpen());
}

// Who else has a tty: nobody, an exclusive open of this program, another program that
// merely has it open (no lock), or a live UUCP lock file (stale: its process is
// gone, so it holds nothing).
enum class Holder { None, OurPort, OtherProgram, LiveLockFile, StaleLockFile };

// One tty to set up. A classValue of nullopt means that the tty lacks the class property
// altogether, which is not the same as having another class.
struct TtyRow {
  const char* name;
  std::optional<std::string> classValue;
  Holder holder = Holder::None;
};

// A child process that holds the tty open, or only stands for a lock file's
// pid, until the object goes.
class OtherProgram {
 public:
  // The child reports over a pipe once it has the tty open, so when the constructor returns the
  // node is either held or Ready() is false. A failed pipe or fork also ends with Ready() false.
  explicit OtherProgram(const std::string& node = {}) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // The descriptor is deliberately kept by the child until it is killed. O_NOCTTY keeps the
      // tty from becoming its controlling terminal, and O_NONBLOCK keeps the open from waiting for
      // a carrier.
      const bool ok = node.empty() || open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK) >= 0;
      // _exit, here and below, leaves without running the exit handlers and flushing the output
      // buffers copied from the test process.
      if (write(ready[1], ok ? "1" : "0", 1) != 1) _exit(2);
      pause();
      _exit(0);
    }
    // With the parent's write end closed, a child that dies before writing gives end of file, and
    // the read below returns instead of hanging.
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
    // Guards the second call, from the destructor after an explicit End, and a failed fork: kill
    // with -1 would reach far more than one process.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      // Reaping matters for the stale lock: until then the dead child is a zombie, and its pid
      // still counts as existing.
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// The pid goes in as text, right-aligned in ten columns with a line feed: 1234 becomes six spaces,
// the digits and the line feed. That is 11 characters, which fit text with the closing zero.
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

// GoogleTest finds this by its name and argument type and prints the case's name; otherwise it
// would dump the structure's bytes.
void PrintTo(const DiscoveryCase& c, std::ostream* os) {
  *os << c.name;
}

// Each case builds its ttys and their holders first and then makes one search, so the search meets
// the finished arrangement.
class Discovery : public ::testing::TestWithParam<DiscoveryCase> {};

TEST_P(Discovery, OpensTheFirstFreeInterfaceOfTheClass) {
  const DiscoveryCase& c = GetParam();
  // Declared first and so destroyed last, after the ports and child processes that use its ttys.
  MockTestbed bed;
  std::vector<std::string> nodes;
  std::vector<SerialPort> held;
  std::vector<std::unique_ptr<OtherProgram>> others;
  for (const TtyRow& row : c.ttys) {
    nodes.push_back(bed.AddUsbTty({row.name, row.classValue}));
    const std::string lockFile = bed.LockFolder() + "/LCK.." + row.name;
    switch (row.holder) {
      case Holder::None:
        break;
      case Holder::OurPort:
        // Kept in held so that the exclusive open lasts through the search; a temporary would
        // release it at once.
        held.push_back(HoldExclusively(nodes.back()));
        ASSERT_TRUE(held.back().IsOpen());
        break;
      case Holder::OtherProgram:
        others.push_back(std::make_unique<OtherProgram>(nodes.back()));
        ASSERT_TRUE(others.back()->Ready());
        break;
      case Holder::LiveLockFile:
      case Holder::StaleLockFile:
        // Made without a node, so this process never opens the tty: the lock file alone decides
        // whether the tty counts as taken.
        others.push_back(std::make_unique<OtherProgram>());
        WriteLockFile(lockFile, others.back()->Pid());
        // Ended only after its pid is in the file, which leaves a lock naming a process that no
        // longer exists.
        if (row.holder == Holder::StaleLockFile) others.back()->End();
        break;
    }
  }

  RecordingBox box;
  DevicePort port(box);
  const int result = port.OpenDevicePort();

  if (c.opened < 0) {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(port.LastOpenError(), OpenError::NotFound);
    ExpectClosedAfter(port, box, kCannotOpen);
  } else {
    // ASSERT, because the lines below need an open port; on failure the message shown to the user
    // is added to the output.
    ASSERT_EQ(result, 1) << (box.messages.empty() ? "" : box.messages.front());
    EXPECT_TRUE(box.messages.empty());
    EXPECT_TRUE(port.IsOpen());
    // nodes runs parallel to c.ttys, so the expected index also picks the node. In
    // NodeOrderNotAddingOrder, ttyACM1 is added first, yet index 1, ttyACM0, is expected.
    const int deviceFd = bed.DeviceFd(nodes[static_cast<std::size_t>(c.opened)]);
    EXPECT_EQ(LineRate(deviceFd), 0xFFFFFFFFu);
    EXPECT_TRUE(ReachesDeviceEnd(port.Port(), deviceFd));
  }
}

// The last argument makes each case's name the test's suffix, so the names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, Discovery,
    ::testing::Values(
        DiscoveryCase{"NonePresent", {}, -1}, DiscoveryCase{"OnePresent", {{"ttyACM0", kClass}}, 0},
        DiscoveryCase{"ClassInLowerCase", {{"ttyACM0", kClassLower}}, 0},
        DiscoveryCase{"OneBusy", {{"ttyACM0", kClass, Holder::OurPort}}, -1},
        DiscoveryCase{"TwoFirstBusy", {{"ttyACM0", kClass, Holder::OurPort}, {"ttyACM1", kClass}}, 1},
        DiscoveryCase{
            "TwoFirstOpenInAnotherProgram", {{"ttyACM0", kClass, Holder::OtherProgram}, {"ttyACM1", kClass}}, 1},
        DiscoveryCase{"OneOpenInAnotherProgram", {{"ttyACM0", kClass, Holder::OtherProgram}}, -1},
        DiscoveryCase{"TwoFirstLocked", {{"ttyACM0", kClass, Holder::LiveLockFile}, {"ttyACM1", kClass}}, 1},
        DiscoveryCase{"StaleLockHoldsNothing", {{"ttyACM0", kClass, Holder::StaleLockFile}}, 0},
        DiscoveryCase{"TtyWithoutPropertyIgnored", {{"ttyACM0", std::nullopt}, {"ttyACM1", kClass}}, 1},
        DiscoveryCase{"OtherClassIgnored", {{"ttyACM0", kOtherClass}}, -1},
        DiscoveryCase{"NodeOrderNotAddingOrder", {{"ttyACM1", kClass}, {"ttyACM0", kClass}}, 1}),
    [](const ::testing::TestParamInfo<DiscoveryCase>& row) { return std::string(row.param.name); });

// The bed has a single adapter, and the OneBusy case shows that a held one is not opened, so a
// second result of 1 means the first hold was given up.
TEST(DevicePortState, OpenWhileOpenReleasesThenFindsTheSameDeviceAgain) {
  MockTestbed bed;
  const std::string node = bed.AddUsbTty({"ttyACM0", kClass});
  RecordingBox box;
  DevicePort port(box);
  ASSERT_EQ(port.OpenDevicePort(), 1);
  ASSERT_EQ(port.OpenDevicePort(), 1) << "the first open's exclusive hold must be released before the search";
  EXPECT_TRUE(box.messages.empty());
  EXPECT_TRUE(ReachesDeviceEnd(port.Port(), bed.DeviceFd(node)));
}

TEST(DevicePortState, CloseBeforeAnyOpenAndTwiceChangesNothing) {
  MockTestbed bed;
  const std::string node = bed.AddUsbTty({"ttyACM0", kClass});
  RecordingBox box;
  DevicePort port(box);
  port.CloseDevicePort();
  EXPECT_FALSE(port.IsOpen());
  ASSERT_EQ(port.OpenDevicePort(), 1);
  port.CloseDevicePort();
  port.CloseDevicePort();
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(port.Port().IsOpen());
  EXPECT_TRUE(box.messages.empty());
  // The probe would fail if either close had left the node held.
  EXPECT_TRUE(HoldExclusively(node).IsOpen()) << "the port was released";
}

TEST(DevicePortState, DestructorReleasesThePort) {
  MockTestbed bed;
  const std::string node = bed.AddUsbTty({"ttyACM0", kClass});
  RecordingBox box;
  {
    // The inner scope ends the port's life without CloseDevicePort, so the release can come only
    // from the destructor; box outlives the port that refers to it.
    DevicePort port(box);
    ASSERT_EQ(port.OpenDevicePort(), 1);
  }
  EXPECT_TRUE(HoldExclusively(node).IsOpen());
}

// The list for flashing every adapter: each interface of the class with its USB
// ids and serial number, others left out, nothing opened (a held adapter is
// listed and stays held by its holder).
TEST(DevicePortList, ListsEveryAdapterOfTheClassWithoutOpeningAny) {
  // Five ttys, two of which belong in the list: the other class, the missing property and the
  // plain tty are left out. The second adapter has its class in lower case and no serial number,
  // which must come back as an empty string.
  MockTestbed bed;
  const std::string first = bed.AddUsbTty({"ttyACM0", kClass, "1234", "5678", "SN-A"});
  bed.AddUsbTty({"ttyACM1", kOtherClass});
  const std::string held = bed.AddUsbTty({"ttyACM2", kClassLower, "abcd", "0001", std::nullopt});
  bed.AddUsbTty({"ttyUSB0", std::nullopt});
  bed.AddPlainTty("ttyS0");
  // Held during the listing, to show that a busy adapter is still listed, unlike in a search for
  // one to open.
  SerialPort holder = HoldExclusively(held);
  ASSERT_TRUE(holder.IsOpen());

  RecordingBox box;
  DevicePort port(box);
  std::vector<SerialDevice> adapters;
  ASSERT_EQ(port.ListAdapters(adapters), OpenError::None);
  EXPECT_TRUE(box.messages.empty());
  EXPECT_FALSE(port.IsOpen());
  // ASSERT, since the elements are indexed next.
  ASSERT_EQ(adapters.size(), 2u);
  EXPECT_EQ(adapters[0].path, first);
  EXPECT_EQ(adapters[0].vendorId, "1234");
  EXPECT_EQ(adapters[0].productId, "5678");
  EXPECT_EQ(adapters[0].serial, "SN-A");
  EXPECT_EQ(adapters[1].path, held);
  EXPECT_EQ(adapters[1].vendorId, "abcd");
  EXPECT_EQ(adapters[1].serial, "");
  EXPECT_TRUE(ReachesDeviceEnd(holder, bed.DeviceFd(held))) << "the holder keeps its port";
  EXPECT_TRUE(HoldExclusively(first).IsOpen()) << "the list opened nothing";
}

TEST(DevicePortLine, RefusedLineRateGivesSetCommStateErrorAndAClosedPort) {
  MockTestbed bed;
  const std::string node = bed.AddUsbTty({"ttyACM0", kClass});
  bed.RefuseAllOnesRate(node);
  WatchingBox box;
  DevicePort port(box);
  // Starts false, so the check below fails as well when no message is shown at all.
  bool heldWhileShown = false;
  // Runs while the message is up, inside OpenDevicePort; it pins the order of message first,
  // release afterwards.
  box.onShow = [&] { heldWhileShown = port.IsOpen(); };
  EXPECT_EQ(port.OpenDevicePort(), 0);
  EXPECT_EQ(port.LastOpenError(), OpenError::SetCommStateFailed);
  ExpectClosedAfter(port, box, "SetCommState error");
  EXPECT_TRUE(heldWhileShown) << "the port is still held while the message is up";
  EXPECT_TRUE(HoldExclusively(node).IsOpen());
}

// The explicit path (the command line's --port): no discovery.
TEST(DevicePortPath, OpensConfiguresOrSaysWhy) {
  PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  char file[] = "/tmp/mardiko-port-file-XXXXXX";
  // Makes an ordinary file, which can be opened but has no line settings to read; only its name is
  // needed, so the descriptor is closed. mkstemp writes the name into file, hence the array.
  const int fd = mkstemp(file);
  ASSERT_GE(fd, 0);
  close(fd);

  {
    RecordingBox box;
    DevicePort port(box);
    ASSERT_EQ(port.OpenPortPath(pty.SlavePath()), OpenError::None);
    EXPECT_TRUE(box.messages.empty());
    EXPECT_EQ(LineRate(pty.Master()), 0xFFFFFFFFu);
    EXPECT_TRUE(ReachesDeviceEnd(port.Port(), pty.Master()));

    // The read time-outs are set: a one-byte read of a silent device ends empty after 2100 ms.
    std::uint8_t byte = 0;
    const auto start = std::chrono::steady_clock::now();
    const ReadResult read = port.Port().Read(&byte, 1);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(read.status, ReadStatus::TimedOut);
    EXPECT_EQ(read.count, 0u);
    // The window around 2100 ms allows 20 ms early for timer rounding and 700 ms late for a busy
    // machine.
    EXPECT_GE(ms, 2080);
    EXPECT_LE(ms, 2800);

    // A second program (or a second port object) finds it busy, and says so in its code.
    RecordingBox otherBox;
    DevicePort other(otherBox);
    // port is still in scope and holds the same path, so this second open must be refused.
    EXPECT_EQ(other.OpenPortPath(pty.SlavePath()), OpenError::Busy);
    EXPECT_EQ(other.LastOpenError(), OpenError::Busy);
    EXPECT_EQ(otherBox.messages, std::vector<std::string>{kCannotOpen});
  }

  struct Row {
    std::string path;
    const char* message;
    OpenError error;
  };
  // A path that does not exist gives Gone, not the NotFound of a search that found nothing; the
  // ordinary file opens and fails one step later, when its settings are read.
  for (const Row& row : {Row{"/nonexistent/ttyACM0", kCannotOpen.c_str(), OpenError::Gone},
                         Row{file, "GetCommState error", OpenError::GetCommStateFailed}}) {
    RecordingBox box;
    DevicePort port(box);
    EXPECT_EQ(port.OpenPortPath(row.path), row.error) << row.path;
    EXPECT_EQ(port.LastOpenError(), row.error) << row.path;
    EXPECT_EQ(box.messages, std::vector<std::string>{row.message});
    // Matters most for the ordinary file, which was opened before the failure and must not stay
    // open.
    EXPECT_FALSE(port.IsOpen());
  }
  std::remove(file);
}

}  // namespace
