// The serial port on a pseudo-terminal: time-out rules, hang-up, bounded
// writes, the line rate, sharing with other opens and programs, lock files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/port_holder_lookup.h"
#include "platform/serial_port.h"
#include "pty_pair.h"
#include "tty_settings.h"

namespace {

using mardiko::OpenError;
using mardiko::OpenSerialPort;
using mardiko::PortTimeouts;
using mardiko::ReadResult;
using mardiko::ReadStatus;
using mardiko::SerialPort;
using mardiko::ShareMode;
using mardiko::WriteStatus;
using Clock = std::chrono::steady_clock;

// The cast cuts off part milliseconds, so 2099.9 ms counts as 2099.
long MsSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

const char* ModeName(ShareMode mode) {
  return mode == ShareMode::Exclusive ? "exclusive" : "shared";
}

// Exclusive comes first, so in the stale-lock test it is the exclusive open that meets the stale
// file.
constexpr ShareMode kBothModes[] = {ShareMode::Exclusive, ShareMode::Shared};

// Points into the string's own storage. A temporary, as in Bytes("ABCD"), lives to the end of the
// full expression, long enough for the Write it is passed to but not for a stored pointer.
const std::uint8_t* Bytes(const std::string& text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

// The device port's time-outs.
constexpr PortTimeouts kDeviceTimeouts{500, 100, 2000, 10, 1000};

// Time-outs are checked from below exactly and from above with room for a busy
// machine: the rule decides when a read ends, not how fast the host is.
constexpr long kEarlyMs = 20;
// With both margins, a read due at 2400 ms passes from 2380 to 3100 ms. The lower bound tells the
// rules apart: a four-byte read that ended at the one-byte limit of 2100 ms would fail.
constexpr long kSlackMs = 700;

// Opens the port exclusively with the device time-outs before each test. port_ is declared after
// pty_, so it is destroyed first, while the pseudo-terminal object still exists.
class PortOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.Ok());
    mardiko::PortOpening opening = OpenSerialPort(pty_.SlavePath(), ShareMode::Exclusive);
    ASSERT_EQ(opening.error, OpenError::None);
    // The hold moves into the fixture, so the end of SetUp, which destroys opening, doesn't
    // release the port.
    port_ = std::move(opening.port);
    ASSERT_TRUE(port_.SetTimeouts(kDeviceTimeouts));
  }

  PtyPair pty_;
  SerialPort port_;
};

struct ReadCase {
  const char* name;
  std::size_t bytesToRead;
  std::vector<FarEnd::Piece> far;
  std::string expected;
  ReadStatus status;
  long endsAtMs;  // when the read must end, after the read began
};

void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

// PortOnPty already derives from Test, so only the parameter interface is added. TestWithParam
// would bring in a second Test base.
class ReadTimeouts : public PortOnPty, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTimeouts, EndsWhenTheRuleSaysWithWhatArrived) {
  const ReadCase& c = GetParam();
  std::uint8_t buffer[64] = {};
  ReadResult result;
  // Taken before the far end starts, so its pauses and the read's limits both fall inside the
  // measured time.
  const auto start = Clock::now();
  {
    // The block destroys far before elapsed is taken, so whatever time its destructor needs must
    // fit within kSlackMs.
    FarEnd far(pty_.Master(), c.far);
    result = port_.Read(buffer, c.bytesToRead);
  }
  const long elapsed = MsSince(start);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), result.count), c.expected);
  EXPECT_GE(elapsed, c.endsAtMs - kEarlyMs);
  EXPECT_LE(elapsed, c.endsAtMs + kSlackMs);
}

// n is the number of bytes asked for, not received. FirstByteLate ends at 1500 + 500 = 2000 ms,
// before its total of 100 * 4 + 2000 = 2400. In TrickleHitsTotal the total is 100 * 10 + 2000 =
// 3000 ms. Each pause runs from the piece before, so the bytes come at 0, 400 and so on to 2800,
// and the ninth would come at 3200. Eight are returned.
INSTANTIATE_TEST_SUITE_P(
    Rules, ReadTimeouts,
    ::testing::Values(
        // total = 100 ms * n + 2000 ms when nothing comes
        ReadCase{"SilentOneByte", 1, {}, "", ReadStatus::TimedOut, 2100},
        ReadCase{"SilentFourBytes", 4, {}, "", ReadStatus::TimedOut, 2400},
        // all bytes in: at once
        ReadCase{"AllAtOnce", 4, {{0, "ABCD"}}, "ABCD", ReadStatus::Complete, 0},
        // the interval runs from the last byte
        ReadCase{"TwoThenSilence", 4, {{0, "AB"}}, "AB", ReadStatus::TimedOut, 500},
        ReadCase{"FirstByteLate", 4, {{1500, "A"}}, "A", ReadStatus::TimedOut, 2000},
        // a steady trickle never trips the interval, the total still ends the read
        ReadCase{
            "TrickleHitsTotal",
            10,
            {{0, "1"}, {400, "2"}, {400, "3"}, {400, "4"}, {400, "5"}, {400, "6"}, {400, "7"}, {400, "8"}, {400, "9"}},
            "12345678",
            ReadStatus::TimedOut,
            3000}),
    [](const ::testing::TestParamInfo<ReadCase>& row) { return std::string(row.param.name); });

TEST_F(PortOnPty, RawModeKeepsEveryByte) {
  // Bytes that a terminal in its usual mode may change or swallow: carriage return can become
  // newline, 0x03 interrupts, 0x11 is flow control, 0x7f erases and 0xff can be doubled by parity
  // marking.
  const std::string sent("a\r\n\x03\x11\x7f\xff", 7);
  ASSERT_EQ(write(pty_.Master(), sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  std::uint8_t buffer[16] = {};
  const ReadResult result = port_.Read(buffer, sent.size());
  EXPECT_EQ(result.status, ReadStatus::Complete);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), result.count), sent);
}

TEST_F(PortOnPty, HangUpEndsReadsAndFailsWrites) {
  pty_.CloseMaster();
  std::uint8_t buffer[4];
  const auto start = Clock::now();
  const ReadResult result = port_.Read(buffer, 4);
  EXPECT_EQ(result.status, ReadStatus::HungUp);
  EXPECT_EQ(result.count, 0u);
  EXPECT_LT(MsSince(start), 2000) << "a hang-up must not wait for the time-out";
  EXPECT_EQ(port_.Write(Bytes("ABCD"), 4), WriteStatus::HungUp);
}

TEST_F(PortOnPty, HangUpDuringAReadEndsIt) {
  std::uint8_t buffer[4];
  // The delay lets the read below start waiting first, so the hang-up hits a read in progress and
  // not one about to begin.
  std::thread hangUp([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pty_.CloseMaster();
  });
  const auto start = Clock::now();
  const ReadResult result = port_.Read(buffer, 4);
  // Joined before any check, since destroying a thread that is still joinable ends the program.
  hangUp.join();
  EXPECT_EQ(result.status, ReadStatus::HungUp);
  EXPECT_LT(MsSince(start), 2000);
}

TEST_F(PortOnPty, WriteThatCannotCompleteTimesOutAtItsDeadline) {
  // The far end never reads: the pty buffer fills and one write must time out.
  const std::string chunk(64, 'x');
  WriteStatus status = WriteStatus::Complete;
  long lastMs = 0;
  for (int i = 0; i < 100000 && status == WriteStatus::Complete; ++i) {
    const auto start = Clock::now();
    status = port_.Write(Bytes(chunk), chunk.size());
    lastMs = MsSince(start);
  }
  ASSERT_EQ(status, WriteStatus::TimedOut) << "the buffer never filled, or the write failed";
  EXPECT_GE(lastMs, 10 * 64 + 1000 - kEarlyMs);
  EXPECT_LE(lastMs, 10 * 64 + 1000 + kSlackMs);
}

TEST_F(PortOnPty, LineRateAllOnesRoundTripsAndLeavesTheRest) {
  // Read through the master end, independently of the port object. SetUp has already opened the
  // port, so the comparison covers only what the two calls below change.
  const std::optional<TtySettings> before = ReadTtySettings(pty_.Master());
  ASSERT_TRUE(before);
  ASSERT_TRUE(port_.ReadLineSettings());
  ASSERT_TRUE(port_.SetLineRate(0xFFFFFFFFu));

  const std::optional<TtySettings> after = ReadTtySettings(pty_.Master());
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->customRates);
  EXPECT_EQ(after->outputRate, 0xFFFFFFFFu);
  EXPECT_EQ(after->inputRate, 0xFFFFFFFFu);
  EXPECT_EQ(after->iflag, before->iflag);
  EXPECT_EQ(after->oflag, before->oflag);
  EXPECT_EQ(after->lflag, before->lflag);
  EXPECT_EQ(after->cflagWithoutRate, before->cflagWithoutRate);
  // With both at zero the driver doesn't wait for bytes in raw mode, so it adds no time-out of its
  // own to the port's rules.
  EXPECT_EQ(after->vmin, 0u);
  EXPECT_EQ(after->vtime, 0u);
  EXPECT_TRUE(port_.ReadLineSettings()) << "the driver's settings read back";
}

// A port that was moved from or closed refuses every call and holds nothing.
TEST(ClosedPort, RefusesIoAndLetsThePortGo) {
  PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  mardiko::PortOpening opening = OpenSerialPort(pty.SlavePath(), ShareMode::Exclusive);
  ASSERT_EQ(opening.error, OpenError::None);
  SerialPort moved = std::move(opening.port);
  EXPECT_TRUE(ReachesDeviceEnd(moved, pty.Master())) << "the port moves with its hold";
  EXPECT_EQ(OpenSerialPort(pty.SlavePath(), ShareMode::Shared).error, OpenError::Busy);

  moved.Close();
  moved.Close();
  std::uint8_t buffer[1];
  for (SerialPort* port : {&opening.port, &moved}) {
    EXPECT_FALSE(port->IsOpen());
    const ReadResult result = port->Read(buffer, 1);
    EXPECT_EQ(result.status, ReadStatus::Failed);
    EXPECT_EQ(result.count, 0u);
    EXPECT_EQ(port->Write(Bytes("A"), 1), WriteStatus::Failed);
    EXPECT_FALSE(port->SetTimeouts(kDeviceTimeouts));
    EXPECT_FALSE(port->ReadLineSettings());
    EXPECT_FALSE(port->SetLineRate(0xFFFFFFFFu));
  }
  EXPECT_EQ(OpenSerialPort(pty.SlavePath(), ShareMode::Exclusive).error, OpenError::None);
}

// Another process that runs take (true: it has what it took) and keeps it until
// the object goes: it tells the parent over a pipe once it has it, and lets go
// when the parent closes the other pipe.
class OtherProcess {
 public:
  explicit OtherProcess(const std::function<bool()>& take) {
    int ready[2];
    int release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      const char ok = take() ? '1' : '0';
      if (write(ready[1], &ok, 1) != 1) _exit(2);
      char c;
      while (read(release[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    releaseFd_ = release[1];
    char ok = '0';
    holding_ = read(ready[0], &ok, 1) == 1 && ok == '1';
    close(ready[0]);
  }
  ~OtherProcess() { Release(); }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;
  bool Holding() const { return holding_; }
  pid_t Pid() const { return pid_; }
  void Release() {
    if (releaseFd_ >= 0) close(releaseFd_);
    releaseFd_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int releaseFd_ = -1;
  bool holding_ = false;
};

// Another process that holds the port through the port layer.
class Holder : public OtherProcess {
 public:
  Holder(const std::string& path, ShareMode mode)
      : OtherProcess([&path, mode] {
          // Kept until the process ends.
          static mardiko::PortOpening opening;
          opening = OpenSerialPort(path, mode);
          return opening.error == OpenError::None;
        }) {}
};

// Another process with path open by a plain open(2), no lock of any kind (a
// terminal program left open on a port).
class PlainOpener : public OtherProcess {
 public:
  explicit PlainOpener(const std::string& path)
      : OtherProcess([&path] { return open(path.c_str(), O_RDWR | O_NOCTTY) >= 0; }) {}
};

TEST(PortSharing, ExclusiveHolderShutsOutEveryOpenUntilItLetsGo) {
  PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  Holder holder(pty.SlavePath(), ShareMode::Exclusive);
  ASSERT_TRUE(holder.Holding());

  for (const ShareMode mode : kBothModes) {
    const auto start = Clock::now();
    const mardiko::PortOpening opening = OpenSerialPort(pty.SlavePath(), mode);
    EXPECT_EQ(opening.error, OpenError::Busy) << ModeName(mode);
    EXPECT_FALSE(opening.port.IsOpen());
    EXPECT_LT(MsSince(start), 1000) << "a busy port must not block the open";
  }

  holder.Release();
  EXPECT_EQ(OpenSerialPort(pty.SlavePath(), ShareMode::Exclusive).error, OpenError::None);
}

// Within one program the trial opens of discovery coexist, and keep the
// exclusive open out until they are closed.
TEST(PortSharing, TrialOpensCoexistButKeepTheExclusiveOpenOut) {
  PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  mardiko::PortOpening trial = OpenSerialPort(pty.SlavePath(), ShareMode::Shared);
  ASSERT_EQ(trial.error, OpenError::None);
  // This second port is a temporary, closed at the end of the statement, so the trial port alone
  // keeps the exclusive open out below.
  EXPECT_EQ(OpenSerialPort(pty.SlavePath(), ShareMode::Shared).error, OpenError::None);
  EXPECT_EQ(OpenSerialPort(pty.SlavePath(), ShareMode::Exclusive).error, OpenError::Busy);
  trial.port.Close();
  EXPECT_EQ(OpenSerialPort(pty.SlavePath(), ShareMode::Exclusive).error, OpenError::None);
}

// Another program that merely has the port open holds it: no open of ours,
// trial or exclusive, gets past it, root's included.
TEST(PortSharing, AnotherProgramWithThePortOpenHoldsIt) {
  PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  {
    const PlainOpener other(pty.SlavePath());
    ASSERT_TRUE(other.Holding());
    for (const ShareMode mode : kBothModes) {
      EXPECT_EQ(OpenSerialPort(pty.SlavePath(), mode).error, OpenError::Busy) << ModeName(mode);
    }
  }
  EXPECT_EQ(OpenSerialPort(pty.SlavePath(), ShareMode::Exclusive).error, OpenError::None);
}

// Who holds which port is looked up once and kept while nobody else opens a
// port: an open by another program after that look is seen all the same, by
// our next open and by the question after a transfer, by its own path or
// through a link.
TEST(PortSharing, AnOpenAfterTheLookIsSeen) {
  PtyPair first;
  PtyPair second;
  ASSERT_TRUE(first.Ok() && second.Ok());
  const mardiko::PortOpening held = OpenSerialPort(first.SlavePath(), ShareMode::Exclusive);
  ASSERT_EQ(held.error, OpenError::None);
  EXPECT_EQ(mardiko::FindOtherOpener(first.SlavePath(), nullptr), mardiko::OtherOpener::None);

  char folder[] = "/tmp/mardiko-links-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string link = std::string(folder) + "/by-id";
  for (const bool throughLink : {false, true}) {
    std::filesystem::remove(link);
    std::filesystem::create_symlink(second.SlavePath(), link);
    {
      const PlainOpener other(throughLink ? link : second.SlavePath());
      ASSERT_TRUE(other.Holding());
      EXPECT_EQ(OpenSerialPort(second.SlavePath(), ShareMode::Exclusive).error, OpenError::Busy) << throughLink;
    }
    EXPECT_EQ(OpenSerialPort(second.SlavePath(), ShareMode::Exclusive).error, OpenError::None) << throughLink;

    std::filesystem::remove(link);
    std::filesystem::create_symlink(first.SlavePath(), link);
    {
      const PlainOpener other(throughLink ? link : first.SlavePath());
      ASSERT_TRUE(other.Holding());
      mardiko::PortHolder holder;
      EXPECT_EQ(mardiko::FindOtherOpener(first.SlavePath(), &holder), mardiko::OtherOpener::Found) << throughLink;
      EXPECT_EQ(holder.pid, other.Pid()) << throughLink;
    }
    EXPECT_EQ(mardiko::FindOtherOpener(first.SlavePath(), nullptr), mardiko::OtherOpener::None) << throughLink;
  }
  std::filesystem::remove_all(folder);
}

// UUCP lock files in a scratch lock folder, named through MARDIKO_LOCK_DIR.
class LockFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.Ok());
    char folder[] = "/tmp/mardiko-locks-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    setenv("MARDIKO_LOCK_DIR", folder_.c_str(), 1);
    // /dev/pts/7 is locked as LCK..pts_7.
    lockFile_ = folder_ + "/LCK.." + pty_.SlavePath().substr(5);
    // substr(5) drops "/dev/", leaving "pts/7" at the end. The last slash in the whole path is
    // therefore the one in the device name, and the folder's own slashes stay.
    lockFile_.replace(lockFile_.rfind('/'), 1, "_");
  }
  // The variable belongs to the whole process, so it is removed to keep later tests off the
  // deleted folder.
  void TearDown() override {
    unsetenv("MARDIKO_LOCK_DIR");
    std::filesystem::remove_all(folder_);
  }
  // The pid is padded with spaces to ten characters and ends in a newline, so 1234 gets six spaces
  // in front. That is 11 characters and the terminator, within the 16.
  static std::string PidText(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
  }
  // Replaces any earlier content. The temporary stream closes at the end of the statement, so the
  // file is complete before the next open looks at it.
  void WriteLock(const std::string& content) const { std::ofstream(lockFile_, std::ios::binary) << content; }
  // A missing file reads as empty too, so tests that need it gone check Names() instead.
  std::string ReadLock() const {
    std::ifstream in(lockFile_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  PtyPair pty_;
  std::string folder_;
  std::string lockFile_;
};

// A process that lives until the object goes.
class Sleeper {
 public:
  Sleeper() : pid_(fork()) {
    if (pid_ == 0) {
      pause();
      _exit(0);
    }
  }
  // The wait reaps the child. Until then a killed process still has its pid.
  ~Sleeper() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_;
};

// A pid that names no process any more.
pid_t GonePid() {
  // The child must be reaped before its pid is returned, or the pid would still name a zombie.
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST_F(LockFiles, OursWhileWeHoldThePortAndGoneAfter) {
  mardiko::PortOpening trial = OpenSerialPort(pty_.SlavePath(), ShareMode::Shared);
  ASSERT_EQ(trial.error, OpenError::None);
  EXPECT_TRUE(Names().empty()) << "a trial open takes no lock";
  // Needed before the next step, since even our own trial open keeps an exclusive one out.
  trial.port.Close();

  mardiko::PortOpening port = OpenSerialPort(pty_.SlavePath(), ShareMode::Exclusive);
  ASSERT_EQ(port.error, OpenError::None);
  EXPECT_EQ(Names(), std::vector<std::string>{lockFile_.substr(folder_.size() + 1)});
  EXPECT_EQ(ReadLock(), PidText(getpid()));
  port.port.Close();
  EXPECT_TRUE(Names().empty());

  // One that another program took over meanwhile is not ours to remove.
  mardiko::PortOpening again = OpenSerialPort(pty_.SlavePath(), ShareMode::Exclusive);
  ASSERT_EQ(again.error, OpenError::None);
  // A live process other than this one, so the lock written below names neither us nor a dead pid
  // when the port closes.
  const Sleeper other;
  WriteLock(PidText(other.Pid()));
  again.port.Close();
  EXPECT_EQ(ReadLock(), PidText(other.Pid()));
}

TEST_F(LockFiles, ALiveLockHoldsThePortAndAStaleOneIsReplaced) {
  const Sleeper other;
  struct Row {
    const char* name;
    std::string content;
    bool held;
  };
  // The second row shows that the pid is read without its padding too, and the last one leaves an
  // empty file, which counts as held.
  for (const Row& row :
       {Row{"live", PidText(other.Pid()), true}, Row{"live, no padding", std::to_string(other.Pid()) + "\n", true},
        Row{"stale", PidText(GonePid()), false}, Row{"unreadable: may be being written", "", true}}) {
    SCOPED_TRACE(row.name);
    // Written once per row, not once per mode, so a held lock must outlast both refused opens. In
    // the stale row the first port is closed at the end of its turn, before the shared open.
    WriteLock(row.content);
    for (const ShareMode mode : kBothModes) {
      const mardiko::PortOpening opening = OpenSerialPort(pty_.SlavePath(), mode);
      EXPECT_EQ(opening.error, row.held ? OpenError::Busy : OpenError::None) << ModeName(mode);
      if (row.held) {
        EXPECT_EQ(ReadLock(), row.content) << "a live lock is never touched";
      } else if (mode == ShareMode::Exclusive) {
        EXPECT_EQ(ReadLock(), PidText(getpid()));
      }
    }
  }
}

// Of two claims of one port, the one that loses the lock file never opens the
// tty, so the winner's look for other openers can't find the loser there. A
// second claim of ours by another name loses too, and leaves the first's lock.
TEST_F(LockFiles, AClaimLostToTheLockNeverOpensThePort) {
  {
    const Sleeper other;
    WriteLock(PidText(other.Pid()));
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, "/dev/pts", IN_OPEN), 0);
    EXPECT_EQ(OpenSerialPort(pty_.SlavePath(), ShareMode::Exclusive).error, OpenError::Busy);
    alignas(inotify_event) char events[4096];
    const ssize_t n = read(watch, events, sizeof events);
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      EXPECT_NE("/dev/pts/" + std::string(event->len > 0 ? event->name : ""), pty_.SlavePath()) << "opened";
    }
    close(watch);
  }
  WriteLock(PidText(GonePid()));
  mardiko::PortOpening first = OpenSerialPort(pty_.SlavePath(), ShareMode::Exclusive);
  ASSERT_EQ(first.error, OpenError::None);
  const std::string link = folder_ + "/by-id";
  std::filesystem::create_symlink(pty_.SlavePath(), link);
  EXPECT_EQ(OpenSerialPort(link, ShareMode::Exclusive).error, OpenError::Busy);
  EXPECT_EQ(ReadLock(), PidText(getpid())) << "the lost claim took the first's lock away";
  first.port.Close();
  EXPECT_EQ(Names(), std::vector<std::string>{"by-id"});
}

// Where the lock folder can't be written (here: there is none), the port is
// still ours, held without a lock file.
TEST_F(LockFiles, NoLockFolderStillOpens) {
  // Overrides the folder set by SetUp, which itself still exists and can be checked for stray
  // files at the end.
  setenv("MARDIKO_LOCK_DIR", (folder_ + "/missing").c_str(), 1);
  mardiko::PortOpening opening = OpenSerialPort(pty_.SlavePath(), ShareMode::Exclusive);
  EXPECT_EQ(opening.error, OpenError::None);
  EXPECT_TRUE(opening.port.IsOpen());
  opening.port.Close();
  EXPECT_TRUE(Names().empty());
}

TEST(PortOpen, PathsThatAreNoPort) {
  char file[] = "/tmp/mardiko-port-XXXXXX";
  const int fd = mkstemp(file);
  ASSERT_GE(fd, 0);
  // Only the file's name is needed, and mkstemp has already created it.
  close(fd);

  for (const ShareMode mode : kBothModes) {
    const mardiko::PortOpening missing = OpenSerialPort("/nonexistent/ttyACM0", mode);
    EXPECT_EQ(missing.error, OpenError::Gone) << ModeName(mode);
    EXPECT_FALSE(missing.port.IsOpen());
  }

  // A regular file opens but never passes as a port.
  mardiko::PortOpening opening = OpenSerialPort(file, ShareMode::Exclusive);
  ASSERT_EQ(opening.error, OpenError::None);
  // A regular file has no terminal settings to read, so it is this call, not the open, that tells
  // it from a port.
  EXPECT_FALSE(opening.port.ReadLineSettings());
  EXPECT_FALSE(opening.port.SetLineRate(0xFFFFFFFFu));
  opening.port.Close();
  std::remove(file);
}

}  // namespace
