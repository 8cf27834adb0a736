// `mardiko-cli ports` against a umockdev testbed, as root and as a user without
// rights to the port.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <optional>
#include <string>
#include <vector>

#include "json_capture.h"
#include "platform/serial_port.h"
#include "support/mock_testbed.h"

namespace {

// ttyACM0 and ttyS1 carry this class in the fixture and ttyUSB0 does not, which is what the
// interfaceClass and "adapter:" checks tell apart.
const std::string kClass = "{6E21B4A7-0C93-4D5F-A8E2-73F10B9C5D46}";
// RunCli uses this number as the group id as well as the user id.
constexpr uid_t kNobody = 65534;

// The exit code stays -1 when no pipe could be made, and is also -1 when a signal ended the
// program.
struct CliRun {
  int exitCode = -1;
  std::string out;
};

// Runs the command line (program, by default the one built), optionally as another user,
// and collects its stdout.
CliRun RunCli(const std::vector<std::string>& args, std::optional<uid_t> asUser = std::nullopt,
              const std::string& program = MARDIKO_CLI_PATH) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    if (asUser && (setgroups(0, nullptr) != 0 || setgid(*asUser) != 0 || setuid(*asUser) != 0)) _exit(120);
    std::vector<char*> argv;
    std::string name = program;
    argv.push_back(name.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(name.c_str(), argv.data());
    _exit(121);
  }
  close(pipeFds[1]);
  CliRun run;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    run.out.append(buffer, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  CaptureCliJson(args, run.out);
  return run;
}

// The JSON object of one device in the list, empty when it is not listed.
std::string DeviceObject(const std::string& json, const std::string& node) {
  // The closing quote is part of the search, so /dev/ttyS1 does not match /dev/ttyS10. It relies
  // on "node" being the object's first key.
  const std::size_t at = json.find("{\"node\":\"" + node + "\"");
  if (at == std::string::npos) return {};
  // Cuts at the first closing brace. For a port with a holder that is the nested holder object's
  // brace, so the device's own is dropped and expected texts must end with the holder's.
  return json.substr(at, json.find('}', at) - at + 1);
}

class PortsCommand : public ::testing::Test {
 protected:
  // Four ports cover the combinations: USB with the class, USB without it, a plain tty, and a
  // plain tty with the class. Each test gets a fresh testbed.
  void SetUp() override {
    adapter_ = bed_.AddUsbTty({"ttyACM0", kClass, "1234", "5678", "SN0001"});
    other_ = bed_.AddUsbTty({"ttyUSB0", std::nullopt, "0403", "6001", "A9XYZ"});
    builtIn_ = bed_.AddPlainTty("ttyS0");
    markedUart_ = bed_.AddPlainTty("ttyS1", kClass);
  }
  MockTestbed bed_;
  std::string adapter_, other_, builtIn_, markedUart_;
};

TEST_F(PortsCommand, ListsUsbSerialPortsWithIdsClassAndAccess) {
  const CliRun run = RunCli({"ports", "--json"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(DeviceObject(run.out, adapter_),
            "{\"node\":\"/dev/ttyACM0\",\"vendorId\":\"1234\",\"productId\":\"5678\",\"usbId\":\"1234:5678\","
            "\"serial\":\"SN0001\",\"interfaceClass\":true,\"mayOpen\":true,\"busy\":false,\"hint\":null,"
            "\"holder\":null}")
      << run.out;
  const std::string other = DeviceObject(run.out, other_);
  EXPECT_NE(other.find("\"usbId\":\"0403:6001\""), std::string::npos) << run.out;
  EXPECT_NE(other.find("\"interfaceClass\":false"), std::string::npos);
  EXPECT_EQ(DeviceObject(run.out, builtIn_), "") << "a tty without a USB device is not listed";
  // ... unless it is marked as the adapter's: discovery would use it.
  EXPECT_EQ(DeviceObject(run.out, markedUart_),
            "{\"node\":\"/dev/ttyS1\",\"vendorId\":null,\"productId\":null,\"usbId\":null,\"serial\":null,"
            "\"interfaceClass\":true,\"mayOpen\":true,\"busy\":false,\"hint\":null,\"holder\":null}")
      << run.out;
  // The text form shows "-" where the JSON has null.
  const std::string text = RunCli({"ports"}).out;
  EXPECT_NE(text.find("/dev/ttyS1  -  serial -  adapter: yes  may open: yes  busy: no\n"), std::string::npos) << text;
  EXPECT_LT(run.out.find(adapter_), run.out.find(other_)) << "sorted by node";
}

// The program's own name, as the system shows it to others.
std::string OwnName() {
  // The kernel cuts this name to 15 characters, so reading it here gives the cut form, which a
  // literal file name might not match.
  std::ifstream in("/proc/self/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

TEST_F(PortsCommand, HeldPortNamesItsHolderWithoutBeingDisturbed) {
  mardiko::PortOpening held = mardiko::OpenSerialPort(adapter_, mardiko::ShareMode::Exclusive);
  ASSERT_EQ(held.error, mardiko::OpenError::None);
  const std::string hint = "busy: held by " + OwnName() + " (pid " + std::to_string(getpid()) + ")";
  const CliRun json = RunCli({"ports", "--json"});
  const std::string adapter = DeviceObject(json.out, adapter_);
  EXPECT_NE(adapter.find("\"busy\":true,\"hint\":\"" + hint + "\",\"holder\":{\"program\":\"" + OwnName() +
                         "\",\"pid\":" + std::to_string(getpid()) + ",\"lockFile\":null}"),
            std::string::npos)
      << json.out;
  const CliRun text = RunCli({"ports"});
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_NE(
      text.out.find("/dev/ttyACM0  1234:5678  serial SN0001  adapter: yes  may open: yes  busy: yes\n  " + hint + "\n"),
      std::string::npos)
      << text.out;

  const std::uint8_t ok[] = {'O', 'K'};
  EXPECT_EQ(held.port.Write(ok, sizeof ok), mardiko::WriteStatus::Complete) << "the holder keeps its port";
}

// A terminal program that merely has the port open, and one that only left its
// UUCP lock file: both hold the port, and the hint says who. A lock whose
// process is gone holds nothing.
TEST_F(PortsCommand, OpenPortsAndLiveLockFilesAreHeld) {
  // There is no O_CLOEXEC here: the descriptor has to survive the exec below so that sleep ends up
  // holding the port.
  const int fd = open(adapter_.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  const pid_t terminal = fork();
  if (terminal == 0) {
    execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fd);  // only the other program has it now
  std::string out = RunCli({"ports"}).out;
  EXPECT_NE(out.find("busy: yes\n  busy: held by sleep (pid " + std::to_string(terminal) + ")\n"), std::string::npos)
      << out;
  kill(terminal, SIGKILL);
  // Waiting for the child makes sure its descriptor is closed, so in the next part only the lock
  // file can make the port busy.
  waitpid(terminal, nullptr, 0);

  // Forked after fd was closed, this process never has the port open; it only supplies a live pid
  // for the lock file.
  const pid_t locker = fork();
  if (locker == 0) {
    pause();
    _exit(0);
  }
  const std::string lockFile = bed_.LockFolder() + "/LCK..ttyACM0";
  char pidText[16];
  // The pid is padded to ten columns, so the text is 11 characters and a terminating zero, which
  // fits the 16 bytes.
  std::snprintf(pidText, sizeof pidText, "%10d\n", static_cast<int>(locker));
  // The temporary stream is destroyed at the end of this statement, so the file is written and
  // closed before the command runs.
  std::ofstream(lockFile) << pidText;
  out = RunCli({"ports"}).out;
  EXPECT_NE(out.find("busy: yes\n  busy: held by "), std::string::npos) << out;
  EXPECT_NE(out.find("(pid " + std::to_string(locker) + "), lock file " + lockFile + "\n"), std::string::npos) << out;
  kill(locker, SIGKILL);
  // A killed child keeps its pid until it is reaped, so without this wait the lock could still
  // seem to have a live owner.
  waitpid(locker, nullptr, 0);

  // The lock file is still in place; only its process is gone.
  out = RunCli({"ports"}).out;
  EXPECT_NE(out.find("/dev/ttyACM0  1234:5678  serial SN0001  adapter: yes  may open: yes  busy: no\n"),
            std::string::npos)
      << out;
}

TEST_F(PortsCommand, UserWithoutRightsGetsThePermissionHint) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the command as another user";
  // Let the other user see the fake /sys and /dev; the pty itself stays root's (mode 0620).
  ASSERT_EQ(chmod(bed_.Root().c_str(), 0755), 0);
  // The other user runs a copy in the testbed: the build may lie in a folder only its owner
  // may enter (/root, or a home folder on Debian 13, which makes them 0700).
  const std::string program = bed_.Root() + "/mardiko-cli";
  std::filesystem::copy_file(MARDIKO_CLI_PATH, program);
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  const CliRun run = RunCli({"ports", "--json"}, kNobody, program);
  ASSERT_NE(run.exitCode, 121) << "the other user could not run " << program;
  ASSERT_EQ(run.exitCode, 0) << run.out;
  const std::string adapter = DeviceObject(run.out, adapter_);
  EXPECT_NE(adapter.find("\"mayOpen\":false,\"busy\":null,\"hint\":\"permission: install the udev rules or join "
                         "the dialout group\""),
            std::string::npos)
      << run.out;
}

TEST(PortsCommandEmpty, NoDevicesIsNotAnError) {
  MockTestbed bed;
  const CliRun text = RunCli({"ports"});
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_EQ(text.out, "No USB serial devices found.\n");
  EXPECT_EQ(RunCli({"ports", "--json"}).out, "{\"command\":\"ports\",\"outcome\":\"success\",\"devices\":[]}\n");
}

}  // namespace
