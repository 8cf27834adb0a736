// mardiko-cli flash under faults, against simulated adapters on ptys of their own: signals
// during a transfer, a process that can start no thread, the cause of a failed exchange, a port
// that a lock file holds and a port that another program opens during the transfer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli_process.h"
#include "devsim/pty_device.h"
#include "seccomp_faults.h"
#include "support.h"
#include "support/files.h"

namespace {

using devsim::Fault;
using devsim::Point;
using devsim::Reply;

// A lock folder of the test's own, named to the programs it starts.
class CliFaults : public testing::Test {
 protected:
  void SetUp() override {
    locks_ = std::make_unique<TempDir>();
    ::setenv("MARDIKO_LOCK_DIR", locks_->Path().c_str(), 1);
    firmware_ = dir_.Write("fw.hex", MakeFirmware().text);
  }
  void TearDown() override { ::unsetenv("MARDIKO_LOCK_DIR"); }

  std::vector<std::string> LockFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(locks_->Path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  // Waits until a program has locked count ports (their lock files are there, not only the
  // temporaries they are made from); false if that never comes. A lock is taken before the
  // port is opened: the transfer begins only a little later.
  bool WaitForLocks(std::size_t count) const {
    for (int i = 0; i < 20000; ++i) {
      const std::vector<std::string> names = LockFiles();
      if (static_cast<std::size_t>(std::count_if(names.begin(), names.end(), [](const std::string& name) {
            return name.rfind("LCK..", 0) == 0;
          })) >= count) {
        return true;
      }
      ::usleep(1000);
    }
    return false;
  }

  TempDir dir_;
  std::unique_ptr<TempDir> locks_;
  std::string firmware_;
};

// A simulator slow enough that a signal finds the transfer under way.
devsim::Config SlowAdapter() {
  devsim::Config config;
  config.latencyMs = 10;
  return config;
}

// What a progress object holds: the claim is done and the transfer under way.
constexpr const char* kProgress = "\"event\":\"progress\"";

nlohmann::json LastObject(const std::string& out) {
  const std::vector<std::string> lines = Lines(out);
  return lines.empty() ? nlohmann::json() : nlohmann::json::parse(lines.back(), nullptr, false);
}

TEST_F(CliFaults, ASignalStopsASingleFlashWhichSaysSoAndRemovesItsLock) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    devsim::PtyDevice adapter(SlowAdapter());
    CliProcess cli({"flash", firmware_, "--port", adapter.SlavePath(), "--json", "--progress"});
    ASSERT_TRUE(WaitForLocks(1));
    ASSERT_NE(cli.WaitFor(kProgress, 20000), std::string::npos) << cli.Out();  // the transfer is under way
    cli.Signal(signal);
    EXPECT_EQ(cli.Finish(), 3) << cli.Err();
    const nlohmann::json object = LastObject(cli.Out());
    EXPECT_EQ(object.value("outcome", ""), "interrupted") << cli.Out();
    EXPECT_EQ(object.value("message", ""), "interrupted");
    EXPECT_TRUE(object["phase"].is_string()) << cli.Out();
    EXPECT_TRUE(LockFiles().empty());
  }
}

// The first Ctrl-C asks the workers to stop; a second one may end the process at once, but
// leaves no lock file behind.
TEST_F(CliFaults, ASecondCtrlCDuringAFleetLeavesNoLockFile) {
  // Silent at self start: the first Ctrl-C finds both workers waiting out a read.
  devsim::Config silent;
  silent.faults[Point::SelfStartAck()] = Fault{Reply::Silence, 0x01, 0, 0};
  devsim::PtyDevice first(silent);
  devsim::PtyDevice second(silent);
  CliProcess cli({"flash", firmware_, "--port", first.SlavePath(), "--port", second.SlavePath(), "--json"});
  ASSERT_TRUE(WaitForLocks(2));
  // A lock is taken before the self start is sent, and a Ctrl-C before it ends the run at
  // once; the read that follows waits two seconds for the answer that never comes.
  ::usleep(500 * 1000);
  cli.Signal(SIGINT);
  ::usleep(200 * 1000);  // two signals at once would be one
  cli.Signal(SIGINT);
  EXPECT_EQ(cli.Finish(), -1);  // ended by the signal, at once
  EXPECT_TRUE(LockFiles().empty());
}

// Runs the program in a child with out and err as its stdout and stderr; with noThreads it can
// start no thread, as at a user's process limit: clone3 is "not there" and clone with
// CLONE_THREAD fails with EAGAIN. New processes still work. Its exit code, -1 when it did not exit.
pid_t StartCliWith(const std::vector<std::string>& args, int out, int err, bool noThreads = false) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (noThreads && !DenyNewThreads()) _exit(90);
    if (::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) _exit(91);
    ::setenv("TERM", "xterm", 1);  // a terminal that takes escapes, whatever the test's own is
    std::vector<char*> argv;
    std::string program_path = MARDIKO_CLI;
    argv.push_back(program_path.data());
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    _exit(92);
  }
  return pid;
}

int WaitCli(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunCliWith(const std::vector<std::string>& args, int out, int err, bool noThreads = false) {
  return WaitCli(StartCliWith(args, out, err, noThreads));
}

// The same without threads, its output in stdout.txt and stderr.txt of folder.
int RunWithoutThreads(const std::vector<std::string>& args, const std::string& folder) {
  const int out = ::open((folder + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err = ::open((folder + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int code = out < 0 || err < 0 ? 91 : RunCliWith(args, out, err, true);
  ::close(out);
  ::close(err);
  return code;
}

// Where no worker thread can be had, the calling thread flashes the ports one after another.
TEST_F(CliFaults, WithoutThreadsTheFleetIsFlashedInTurn) {
  devsim::PtyDevice first;
  devsim::PtyDevice second;
  const int code = RunWithoutThreads(
      {"flash", firmware_, "--port", first.SlavePath(), "--port", second.SlavePath(), "--json"}, dir_.Path().string());
  if (code == 90) GTEST_SKIP() << "no seccomp filter here";
  const std::string out = ReadWholeFile(dir_.File("stdout.txt"));
  EXPECT_EQ(code, 0) << ReadWholeFile(dir_.File("stderr.txt"));
  const nlohmann::json summary = LastObject(out);
  EXPECT_EQ(summary.value("succeeded", 0), 2) << out;
  EXPECT_TRUE(first.WaitRecord(10000).Clean());
  EXPECT_TRUE(second.WaitRecord(10000).Clean());
}

TEST_F(CliFaults, WithoutThreadsTheVersionsAreAskedInTurn) {
  devsim::PtyDevice first;
  devsim::PtyDevice second;
  const int code = RunWithoutThreads({"version", "--port", first.SlavePath(), "--port", second.SlavePath(), "--json"},
                                     dir_.Path().string());
  if (code == 90) GTEST_SKIP() << "no seccomp filter here";
  const std::string out = ReadWholeFile(dir_.File("stdout.txt"));
  EXPECT_EQ(code, 0) << ReadWholeFile(dir_.File("stderr.txt"));
  EXPECT_EQ(LastObject(out).value("succeeded", 0), 2) << out;
}

// A result that never reached stdout is said on stderr: before, the run ended with its exit
// code alone. A full disk, and a non-blocking pipe that another program left full.
TEST_F(CliFaults, AResultThatCanNotBeWrittenIsSaidOnStderr) {
  devsim::Config silent;
  silent.faults[Point::SelfStartAck()] = Fault{Reply::Silence, 0x01, 0, 0};
  struct Row {
    const char* name;
    const char* reason;
  };
  for (const Row row :
       {Row{"full disk", "No space left on device"}, Row{"full pipe", "Resource temporarily unavailable"}}) {
    SCOPED_TRACE(row.name);
    int out = -1;
    int reader = -1;
    if (std::string_view(row.name) == "full disk") {
      out = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    } else {
      int ends[2];
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      reader = ends[0];
      out = ends[1];
      ::fcntl(out, F_SETFL, ::fcntl(out, F_GETFL) | O_NONBLOCK);
      const std::string block(4096, 'x');
      while (::write(out, block.data(), block.size()) > 0) {
      }
    }
    ASSERT_GE(out, 0);
    const std::string errFile = dir_.File("stderr.txt");
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(err, 0);
    devsim::PtyDevice adapter(silent);
    EXPECT_EQ(RunCliWith({"flash", firmware_, "--port", adapter.SlavePath(), "--json"}, out, err), 3);
    ::close(out);
    ::close(err);
    if (reader >= 0) ::close(reader);
    const std::string said = ReadWholeFile(errFile);
    EXPECT_NE(said.find(std::string("standard output: ") + row.reason), std::string::npos) << said;
  }
}

// Where no thread can be had, the progress bar, the live table and the watch's flashing run
// on the calling thread: the run succeeds and the terminal still shows its drawing. The watch
// must show its result while it waits for the next adapter, not only in its summary.
TEST_F(CliFaults, WithoutThreadsTheBarTheTableAndTheWatchDrawOnTheCallingThread) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after the firmware file; A and B stand for the ports
    bool tableOnStdout;             // else the bar on stderr; the other stream goes to a file
    const char* drawn;              // what the terminal must have shown
    bool stopOnceDrawn;             // a watch: Ctrl-C once it was shown, while the run goes on
  };
  const Case cases[] = {
      {"single flash's bar", {"--port", "A", "--json"}, false, "100%", false},
      {"fleet's table", {"--port", "A", "--port", "B"}, true, "success, unplug it", false},
      {"watch's table", {"--watch", "--port", "A", "--count", "2"}, true, "success, unplug it", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    devsim::PtyDevice first;
    devsim::PtyDevice second;
    std::vector<std::string> args = {"flash", firmware_};
    for (const std::string& arg : c.args) {
      args.push_back(arg == "A" ? first.SlavePath() : arg == "B" ? second.SlavePath() : arg);
    }
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    std::mutex shownMutex;
    std::string shown;
    std::thread reader([master, &shown, &shownMutex] {  // drained all along: a full terminal stops the writer
      char buffer[4096];
      for (ssize_t n = 0; (n = ::read(master, buffer, sizeof buffer)) > 0;) {
        const std::lock_guard lock(shownMutex);
        shown.append(buffer, static_cast<std::size_t>(n));
      }
    });
    const auto sees = [&](const char* text) {
      const std::lock_guard lock(shownMutex);
      return shown.find(text) != std::string::npos;
    };
    const std::string fileName = dir_.File("other.txt");
    const int file = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    const pid_t pid =
        c.tableOnStdout ? StartCliWith(args, terminal, file, true) : StartCliWith(args, file, terminal, true);
    bool drawnWhileRunning = false;
    if (c.stopOnceDrawn) {
      for (int i = 0; i < 2000 && !drawnWhileRunning; ++i) {
        drawnWhileRunning = sees(c.drawn);
        if (!drawnWhileRunning) ::usleep(10 * 1000);
      }
      ::kill(pid, SIGINT);
    }
    const int code = WaitCli(pid);
    ::close(file);
    ::close(terminal);  // the reader sees the end once the program's copies are gone too
    reader.join();
    ::close(master);
    if (code == 90) GTEST_SKIP() << "no seccomp filter here";
    EXPECT_EQ(code, 0) << shown << ReadWholeFile(fileName);
    EXPECT_TRUE(sees(c.drawn)) << shown;
    if (c.stopOnceDrawn) {
      EXPECT_TRUE(drawnWhileRunning) << shown;
    }
    EXPECT_TRUE(first.WaitRecord(10000).Clean());
  }
}

// The message is the phase's, whatever the cause; the JSON tells the causes apart.
TEST_F(CliFaults, TheJsonTellsASilentAdapterFromOneThatRefuses) {
  struct Row {
    Fault fault;
    nlohmann::json cause;
  };
  const Row rows[] = {
      {Fault{Reply::Silence, 0x01, 0, 0}, {{"kind", "timeout"}}},
      {Fault{Reply::Refuse, 0x01, 0, 0}, {{"kind", "refused"}, {"byte", 1}}},
      {Fault{Reply::HangUp, 0x01, 0, 0}, {{"kind", "hang_up"}}},
  };
  for (const Row& row : rows) {
    devsim::Config config;
    config.faults[Point::SelfStartAck()] = row.fault;
    devsim::PtyDevice adapter(config);
    const CliResult run = RunCliToEnd({"flash", firmware_, "--port", adapter.SlavePath(), "--json"});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    const nlohmann::json object = LastObject(run.out);
    EXPECT_EQ(object.value("message", ""), "send self start cmd error.");
    EXPECT_EQ(object["cause"], row.cause) << run.out;
  }
}

// A lock file that can't be read holds the port for good: the message stays, a hint names the file.
TEST_F(CliFaults, AnUnreadableLockFileIsNamed) {
  devsim::PtyDevice adapter;
  const std::string device = adapter.SlavePath().substr(5);  // pts/N
  const std::string lock = locks_->File("LCK.." + device.substr(0, 3) + "_" + device.substr(4));
  for (const bool folder : {false, true}) {
    if (folder) {
      std::filesystem::remove(lock);
      std::filesystem::create_directory(lock);
    } else {
      WriteWholeFile(lock, "garbage\n");
    }
    CliResult run = RunCliToEnd({"flash", firmware_, "--port", adapter.SlavePath(), "--json"});
    EXPECT_EQ(run.exitCode, 2);
    const nlohmann::json object = LastObject(run.out);
    EXPECT_EQ(object.value("message", ""), "Can not open Virtual UART COM driver");
    EXPECT_NE(object.value("hint", "").find(lock), std::string::npos) << run.out;
    run = RunCliToEnd({"flash", firmware_, "--port", adapter.SlavePath()});
    EXPECT_NE(run.err.find("Can not open Virtual UART COM driver"), std::string::npos);
    EXPECT_NE(run.err.find(lock), std::string::npos) << run.err;
  }
}

// An administrator's program can open the port during the transfer; it is told of beside the outcome.
TEST_F(CliFaults, AnotherOpenerDuringTheTransferIsToldOf) {
  devsim::PtyDevice adapter(SlowAdapter());
  CliProcess cli({"flash", firmware_, "--port", adapter.SlavePath(), "--json", "--progress"});
  ASSERT_NE(cli.WaitFor(kProgress, 20000), std::string::npos) << cli.Out();  // the port is claimed
  const int other = ::open(adapter.SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (other < 0) GTEST_SKIP() << "the exclusive open keeps this user out";
  // The opener is another process: this one's descriptors are the test's, not the program's.
  EXPECT_EQ(cli.Finish(), 0) << cli.Err();
  ::close(other);
  const nlohmann::json object = LastObject(cli.Out());
  EXPECT_EQ(object.value("outcome", ""), "success");
  EXPECT_NE(object.value("warning", "").find(adapter.SlavePath()), std::string::npos) << cli.Out();
  EXPECT_EQ(object.value("port", ""), adapter.SlavePath());
}

}  // namespace
