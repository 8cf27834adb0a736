// The port layer on a pseudo-terminal: time-out rules, hang-up, exclusive open,
// the line rate, bounded writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/port_stats.h"
#include "platform/win32.h"
#include "pty_pair.h"

namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

HANDLE OpenPort(const std::string& path, DWORD shareMode = 0) {
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, shareMode, nullptr, OPEN_EXISTING, 0, nullptr);
}

// The device port's read time-outs.
COMMTIMEOUTS DeviceTimeouts() {
  COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = 500;
  t.ReadTotalTimeoutMultiplier = 100;
  t.ReadTotalTimeoutConstant = 2000;
  t.WriteTotalTimeoutMultiplier = 10;
  t.WriteTotalTimeoutConstant = 1000;
  return t;
}

// Time-outs are checked from below exactly and from above with room for a busy
// machine: the rule decides when a read ends, not how fast the host is.
constexpr long kEarlyMs = 20;
constexpr long kSlackMs = 700;

class PortOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.Ok());
    port_ = OpenPort(pty_.SlavePath());
    ASSERT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
    COMMTIMEOUTS t = DeviceTimeouts();
    ASSERT_TRUE(SetCommTimeouts(port_, &t));
  }
  void TearDown() override {
    if (port_ != INVALID_HANDLE_VALUE) CloseHandle(port_);
  }

  PtyPair pty_;
  HANDLE port_ = INVALID_HANDLE_VALUE;
};

struct ReadCase {
  const char* name;
  DWORD bytesToRead;
  std::vector<FarEnd::Piece> far;
  std::string expected;
  long endsAtMs;  // when the read must end, after the read began
};

void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

class ReadTimeouts : public PortOnPty, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTimeouts, EndsWhenTheRuleSaysWithWhatArrived) {
  const ReadCase& c = GetParam();
  char buffer[64] = {};
  DWORD got = 99;
  const auto start = Clock::now();
  BOOL ok = FALSE;
  {
    FarEnd far(pty_.Master(), c.far);
    ok = ReadFile(port_, buffer, c.bytesToRead, &got, nullptr);
  }
  const long elapsed = MsSince(start);
  EXPECT_TRUE(ok);
  EXPECT_EQ(std::string(buffer, got), c.expected);
  EXPECT_GE(elapsed, c.endsAtMs - kEarlyMs);
  EXPECT_LE(elapsed, c.endsAtMs + kSlackMs);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ReadTimeouts,
    ::testing::Values(
        // total = 100 ms * n + 2000 ms when nothing comes
        ReadCase{"SilentOneByte", 1, {}, "", 2100}, ReadCase{"SilentFourBytes", 4, {}, "", 2400},
        // all bytes in: at once
        ReadCase{"AllAtOnce", 4, {{0, "ABCD"}}, "ABCD", 0},
        // the interval runs from the last byte
        ReadCase{"TwoThenSilence", 4, {{0, "AB"}}, "AB", 500}, ReadCase{"FirstByteLate", 4, {{1500, "A"}}, "A", 2000},
        // a steady trickle never trips the interval, the total still ends the read
        ReadCase{
            "TrickleHitsTotal",
            10,
            {{0, "1"}, {400, "2"}, {400, "3"}, {400, "4"}, {400, "5"}, {400, "6"}, {400, "7"}, {400, "8"}, {400, "9"}},
            "12345678",
            3000}),
    [](const ::testing::TestParamInfo<ReadCase>& row) { return std::string(row.param.name); });

TEST_F(PortOnPty, RawModeKeepsEveryByte) {
  const std::string sent("a\r\n\x03\x11\x7f\xff", 7);
  ASSERT_EQ(write(pty_.Master(), sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  char buffer[16] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(port_, buffer, static_cast<DWORD>(sent.size()), &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), sent);
}

TEST_F(PortOnPty, HangUpFailsReadsAndWrites) {
  pty_.CloseMaster();
  char buffer[4];
  DWORD got = 99;
  const auto start = Clock::now();
  EXPECT_FALSE(ReadFile(port_, buffer, 4, &got, nullptr));
  EXPECT_EQ(got, 0u);
  EXPECT_LT(MsSince(start), 2000) << "a hang-up must not wait for the time-out";
  DWORD sent = 99;
  EXPECT_FALSE(WriteFile(port_, "ABCD", 4, &sent, nullptr));
}

TEST_F(PortOnPty, HangUpDuringAReadFailsIt) {
  char buffer[4];
  DWORD got = 99;
  std::thread hangUp([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pty_.CloseMaster();
  });
  const auto start = Clock::now();
  const BOOL ok = ReadFile(port_, buffer, 4, &got, nullptr);
  hangUp.join();
  EXPECT_FALSE(ok);
  EXPECT_LT(MsSince(start), 2000);
}

TEST_F(PortOnPty, WriteThatCannotCompleteFailsWithinItsDeadline) {
  // The far end never reads: the pty buffer fills and one write must fail.
  const std::string chunk(64, 'x');
  BOOL ok = TRUE;
  DWORD sent = 0;
  long lastMs = 0;
  for (int i = 0; i < 100000 && ok; ++i) {
    const auto start = Clock::now();
    ok = WriteFile(port_, chunk.data(), 64, &sent, nullptr);
    lastMs = MsSince(start);
  }
  ASSERT_FALSE(ok) << "the buffer never filled";
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  EXPECT_LT(sent, 64u);
  EXPECT_GE(lastMs, 10 * 64 + 1000 - kEarlyMs);
  EXPECT_LE(lastMs, 10 * 64 + 1000 + kSlackMs);
}

TEST_F(PortOnPty, LineRateAllOnesRoundTripsAndLeavesTheRest) {
  struct termios before {};
  const int fd = open(pty_.SlavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(tcgetattr(fd, &before), 0);

  DCB dcb{};
  dcb.DCBlength = 28;
  ASSERT_TRUE(GetCommState(port_, &dcb));
  dcb.BaudRate = 0xFFFFFFFFu;
  ASSERT_TRUE(SetCommState(port_, &dcb));
  DCB readBack{};
  readBack.DCBlength = 28;
  ASSERT_TRUE(GetCommState(port_, &readBack));
  EXPECT_EQ(readBack.BaudRate, 0xFFFFFFFFu);

  struct termios after {};
  ASSERT_EQ(tcgetattr(fd, &after), 0);
  close(fd);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cflag & ~static_cast<tcflag_t>(CBAUD | CIBAUD),
            before.c_cflag & ~static_cast<tcflag_t>(CBAUD | CIBAUD));
  EXPECT_EQ(after.c_cc[VMIN], 0);
  EXPECT_EQ(after.c_cc[VTIME], 0);
}

TEST_F(PortOnPty, CountsCallsAndBytes) {
  ASSERT_EQ(write(pty_.Master(), "XYZ", 3), 3);
  char buffer[4];
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(port_, "ABCD", 4, &n, nullptr));
  ASSERT_TRUE(WriteFile(port_, "EFGHIJKL", 8, &n, nullptr));
  ASSERT_TRUE(ReadFile(port_, buffer, 3, &n, nullptr));
  const PortIoCounters c = GetPortIoCounters(port_);
  EXPECT_EQ(c.writeCalls, 2u);
  EXPECT_EQ(c.bytesWritten, 12u);
  EXPECT_EQ(c.readCalls, 1u);
  EXPECT_EQ(c.bytesRead, 3u);
  const PortIoCounters none = GetPortIoCounters(INVALID_HANDLE_VALUE);
  EXPECT_EQ(none.readCalls + none.writeCalls + none.bytesRead + none.bytesWritten, 0u);
}

// Another process holds the port through the layer; it tells the parent over a
// pipe once it does, and lets go when the parent closes the pipe.
class Holder {
 public:
  Holder(const std::string& path, DWORD shareMode) {
    int ready[2];
    int release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      const HANDLE h = OpenPort(path, shareMode);
      const char ok = h != INVALID_HANDLE_VALUE ? '1' : '0';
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
  ~Holder() { Release(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  bool Holding() const { return holding_; }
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

TEST(PortSharing, ExclusiveHolderShutsOutEveryOpenUntilItLetsGo) {
  PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  Holder holder(pty.SlavePath(), 0);
  ASSERT_TRUE(holder.Holding());

  for (const DWORD share : {DWORD{0}, FILE_SHARE_READ | FILE_SHARE_WRITE}) {
    const auto start = Clock::now();
    SetLastError(0);
    EXPECT_EQ(OpenPort(pty.SlavePath(), share), INVALID_HANDLE_VALUE) << "share mode " << share;
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_LT(MsSince(start), 1000) << "a busy port must not block the open";
  }

  holder.Release();
  const HANDLE h = OpenPort(pty.SlavePath(), 0);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

// Within one program the trial handles of discovery coexist, and keep the
// exclusive open out until they are closed.
TEST(PortSharing, TrialOpensCoexistButKeepTheExclusiveOpenOut) {
  PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  const HANDLE trial = OpenPort(pty.SlavePath(), FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(trial, INVALID_HANDLE_VALUE);
  const HANDLE second = OpenPort(pty.SlavePath(), FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_NE(second, INVALID_HANDLE_VALUE);
  CloseHandle(second);
  EXPECT_EQ(OpenPort(pty.SlavePath(), 0), INVALID_HANDLE_VALUE);
  CloseHandle(trial);
  const HANDLE exclusive = OpenPort(pty.SlavePath(), 0);
  EXPECT_NE(exclusive, INVALID_HANDLE_VALUE);
  CloseHandle(exclusive);
}

// Another program that merely has the port open, with no lock of any kind (a
// terminal program left open on it), holds it: no open of ours, trial or
// exclusive, gets past it, root's included.
TEST(PortSharing, AnotherProgramWithThePortOpenHoldsIt) {
  PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t other = fork();
  if (other == 0) {
    close(ready[0]);
    close(release[1]);
    const int fd = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    const char ok = fd >= 0 ? '1' : '0';
    if (write(ready[1], &ok, 1) != 1) _exit(2);
    char c;
    while (read(release[0], &c, 1) > 0) {
    }
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  char ok = '0';
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  ASSERT_EQ(ok, '1');

  for (const DWORD share : {DWORD{0}, FILE_SHARE_READ | FILE_SHARE_WRITE}) {
    SetLastError(0);
    EXPECT_EQ(OpenPort(pty.SlavePath(), share), INVALID_HANDLE_VALUE) << "share mode " << share;
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  }
  close(release[1]);
  waitpid(other, nullptr, 0);
  const HANDLE h = OpenPort(pty.SlavePath(), 0);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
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
    lockFile_.replace(lockFile_.rfind('/'), 1, "_");
  }
  void TearDown() override {
    unsetenv("MARDIKO_LOCK_DIR");
    std::filesystem::remove_all(folder_);
  }
  static std::string PidText(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
  }
  void WriteLock(const std::string& content) const { std::ofstream(lockFile_, std::ios::binary) << content; }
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
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST_F(LockFiles, OursWhileWeHoldThePortAndGoneAfter) {
  const HANDLE trial = OpenPort(pty_.SlavePath(), FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(trial, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(Names().empty()) << "a trial open takes no lock";
  CloseHandle(trial);

  const HANDLE port = OpenPort(pty_.SlavePath(), 0);
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Names(), std::vector<std::string>{lockFile_.substr(folder_.size() + 1)});
  EXPECT_EQ(ReadLock(), PidText(getpid()));
  EXPECT_TRUE(CloseHandle(port));
  EXPECT_TRUE(Names().empty());

  // One that another program took over meanwhile is not ours to remove.
  const HANDLE again = OpenPort(pty_.SlavePath(), 0);
  ASSERT_NE(again, INVALID_HANDLE_VALUE);
  const Sleeper other;
  WriteLock(PidText(other.Pid()));
  CloseHandle(again);
  EXPECT_EQ(ReadLock(), PidText(other.Pid()));
}

TEST_F(LockFiles, ALiveLockHoldsThePortAndAStaleOneIsReplaced) {
  const Sleeper other;
  struct Row {
    const char* name;
    std::string content;
    bool held;
  };
  for (const Row& row :
       {Row{"live", PidText(other.Pid()), true}, Row{"live, no padding", std::to_string(other.Pid()) + "\n", true},
        Row{"stale", PidText(GonePid()), false}, Row{"unreadable: may be being written", "", true}}) {
    SCOPED_TRACE(row.name);
    WriteLock(row.content);
    for (const DWORD share : {DWORD{0}, FILE_SHARE_READ | FILE_SHARE_WRITE}) {
      SetLastError(0);
      const HANDLE h = OpenPort(pty_.SlavePath(), share);
      EXPECT_EQ(h == INVALID_HANDLE_VALUE, row.held) << "share mode " << share;
      if (row.held) {
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        EXPECT_EQ(ReadLock(), row.content) << "a live lock is never touched";
      } else if (share == 0) {
        EXPECT_EQ(ReadLock(), PidText(getpid()));
      }
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
  }
}

// Where the lock folder can't be written (here: there is none), the port is
// still ours, held without a lock file.
TEST_F(LockFiles, NoLockFolderStillOpens) {
  setenv("MARDIKO_LOCK_DIR", (folder_ + "/missing").c_str(), 1);
  const HANDLE h = OpenPort(pty_.SlavePath(), 0);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(Names().empty());
}

TEST(PortOpen, PathsThatAreNoPort) {
  char file[] = "/tmp/mardiko-port-XXXXXX";
  const int fd = mkstemp(file);
  ASSERT_GE(fd, 0);
  close(fd);

  SetLastError(0);
  EXPECT_EQ(OpenPort("/nonexistent/ttyACM0"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // A regular file opens but never passes as a port.
  const HANDLE h = OpenPort(file);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DCB dcb{};
  dcb.DCBlength = 28;
  EXPECT_FALSE(GetCommState(h, &dcb));
  EXPECT_FALSE(SetCommState(h, &dcb));
  EXPECT_TRUE(CloseHandle(h));
  std::remove(file);
}

TEST(PortOpen, StaleHandlesAreRefused) {
  PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  const HANDLE h = OpenPort(pty.SlavePath());
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(CloseHandle(h));
  char buffer[1];
  DWORD n = 0;
  for (const HANDLE bad : {h, INVALID_HANDLE_VALUE}) {
    SetLastError(0);
    EXPECT_FALSE(ReadFile(bad, buffer, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(WriteFile(bad, "A", 1, &n, nullptr));
    EXPECT_FALSE(CloseHandle(bad));
  }
  // Closing released the lock: the port opens exclusively again.
  const HANDLE again = OpenPort(pty.SlavePath());
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
}

}  // namespace
