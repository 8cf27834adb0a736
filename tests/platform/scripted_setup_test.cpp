// The device port against scripted device-setup answers that the udev-backed
// module never gives: each odd interface is passed over, the list is always
// released.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "device/device_port.h"
#include "platform/message_box.h"
#include "platform/win32.h"
#include "pty_pair.h"

namespace {

// Keeps messages in order, so a test can compare the whole list and catch a second message as well
// as a wrong one.
class RecordingBox : public IMessageBox {
 public:
  void Show(std::string_view text) override { messages.emplace_back(text); }
  std::vector<std::string> messages;
};

// Waits at most 50 polls of 100 ms, about five seconds, and gathers bytes that arrive in parts.
// Surplus bytes read along with the expected ones make the comparison fail.
bool Receives(int fd, const std::string& expected) {
  std::string got;
  for (int i = 0; i < 50 && got.size() < expected.size(); ++i) {
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, 100) <= 0) continue;
    char buffer[16];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
  }
  return got == expected;
}

struct ScriptCase {
  const char* name;
  std::string script;  // "PTY" stands for the path of a free pseudo-terminal
  bool opens;
  unsigned lists;  // lists built (each must be destroyed)
};

// GoogleTest finds this by argument type and prints the case's name instead of its raw bytes.
void PrintTo(const ScriptCase& c, std::ostream* os) {
  *os << c.name;
}

class ScriptedSetup : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptedSetup, PassesOverWhatCannotBeUsedAndReleasesTheList) {
  const ScriptCase& c = GetParam();
  PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  std::string script = c.script;
  // The slave's path is known only at run time: "enum-error;PTY" becomes, for example,
  // "enum-error;/dev/pts/3".
  if (const auto at = script.find("PTY"); at != std::string::npos) script.replace(at, 3, pty.SlavePath());

  // Held here too, so its counts outlive the port's FreeLibrary.
  void* module = dlopen(MARDIKO_SETUPAPI_SCRIPTED_PATH, RTLD_NOW);
  ASSERT_NE(module, nullptr) << dlerror();
  const auto counts = reinterpret_cast<void (*)(unsigned*, unsigned*)>(dlsym(module, "ScriptedSetupCounts"));
  ASSERT_NE(counts, nullptr);
  unsigned builtBefore = 0;
  unsigned destroyedBefore = 0;
  // The counts run from the module's loading, which may span several cases, so each case compares
  // differences.
  counts(&builtBefore, &destroyedBefore);

  // The module reads the script when it builds its list, so the variable must be set before
  // OpenDevicePort.
  setenv("MARDIKO_TEST_SETUP_SCRIPT", script.c_str(), 1);
  RecordingBox box;
  DevicePort port(box);
  port.SetSetupLibraryName(MARDIKO_SETUPAPI_SCRIPTED_PATH);
  const int result = port.OpenDevicePort();
  unsetenv("MARDIKO_TEST_SETUP_SCRIPT");

  unsigned built = 0;
  unsigned destroyed = 0;
  // Read before CloseDevicePort, so the list must already have been released by the time opening
  // returns.
  counts(&built, &destroyed);
  EXPECT_EQ(built - builtBefore, c.lists);
  EXPECT_EQ(destroyed - destroyedBefore, c.lists) << "the list is released on every path";
  if (c.opens) {
    ASSERT_EQ(result, 1) << (box.messages.empty() ? "" : box.messages.front());
    DWORD sent = 0;
    // Writing through the opened handle and reading at the master proves that the port opened is
    // this pseudo-terminal.
    EXPECT_TRUE(WriteFile(port.Port(), "HI", 2, &sent, nullptr));
    EXPECT_TRUE(Receives(pty.Master(), "HI"));
  } else {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(box.messages, std::vector<std::string>{"Can not open Virtual UART COM driver"});
    EXPECT_FALSE(port.IsOpen());
  }
  port.CloseDevicePort();
  dlclose(module);
}

// In the cases that open, a usable path follows the odd entry, so success shows that the search
// went on past it. The names become test names and must stay plain letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Answers, ScriptedSetup,
                         ::testing::Values(ScriptCase{"EnumerationErrorAtOneIndex", "enum-error;PTY", true, 1},
                                           ScriptCase{"EnumerationErrorsOnly", "enum-error;enum-error", false, 1},
                                           ScriptCase{"DetailQueryFails", "detail-fails;PTY", true, 1},
                                           ScriptCase{"SizeQueryStoresNothing", "no-size;PTY", true, 1},
                                           ScriptCase{"SizeBelowTheFixedPart", "size-small;PTY", true, 1},
                                           ScriptCase{"PathWithoutItsZero", "unterminated;PTY", true, 1},
                                           ScriptCase{"PathThatDoesNotOpen", "/nonexistent/ttyACM0;PTY", true, 1},
                                           ScriptCase{"ListCannotBeBuilt", "no-list", false, 0}),
                         [](const ::testing::TestParamInfo<ScriptCase>& row) { return std::string(row.param.name); });

}  // namespace
