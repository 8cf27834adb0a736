// Where the settings file lies and what the application is called.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QTest>

#include <climits>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "application_name.h"
#include "platform/os_services.h"
#include "settings_location.h"
#include "ui_support.h"
#include "updater_app.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

struct NameCase {
  const char* executable;
  const char* settings;
  const char* appName;
};

TEST(SettingsLocation, CutsOnlyInsideTheFileName) {
  const NameCase cases[] = {
      {"/opt/Tools/Updater.exe", "/opt/Tools/Updater.ini", "Updater"},
      {"/opt/Tools/upd.new.exe", "/opt/Tools/upd.new.ini", "upd.new"},
      {"/opt/tools.old/updater", "/opt/tools.old/updater.ini", "updater"},
      {"/home/u/.local/bin/mardiko", "/home/u/.local/bin/mardiko.ini", "mardiko"},
      {"/usr/bin/MARDIKO.EXE", "/usr/bin/MARDIKO.ini", "MARDIKO"},
      {"mardiko", "mardiko.ini", "mardiko"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(SettingsFileBeside(c.executable), c.settings) << c.executable;
    EXPECT_EQ(ApplicationNameOf(c.executable), c.appName) << c.executable;
  }
}

TEST(SettingsLocation, APathWithoutRoomForTheSuffixGivesNone) {
  const std::string longest = "/" + std::string(PATH_MAX - 6, 'a');  // + ".ini" + terminator fills PATH_MAX
  EXPECT_EQ(SettingsFileBeside(longest).size(), static_cast<std::size_t>(PATH_MAX - 1));
  EXPECT_EQ(SettingsFileBeside(longest + "b"), "");
}

TEST(SettingsLocation, ExecutablePathIsThisExecutable) {
  const std::string path = ExecutablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(ApplicationNameOf(path), "ui_tests");
  EXPECT_EQ(::access(path.c_str(), X_OK), 0);
}

// ChooseSettingsFile in a child process that runs as an ordinary user, since
// root may write any folder.
std::string ChooseAsUser(const std::string& executable, const std::string& configFolder) {
  if (::geteuid() != 0) return ChooseSettingsFile(executable, configFolder);
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
    const std::string chosen = ChooseSettingsFile(executable, configFolder);
    const bool ok = ::write(fds[1], chosen.data(), chosen.size()) == static_cast<ssize_t>(chosen.size());
    ::_exit(ok ? 0 : 1);
  }
  ::close(fds[1]);
  std::string chosen;
  char buffer[512];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) chosen.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? chosen : "child failed";
}

TEST(SettingsLocation, InstalledProgramUsesTheConfigFolder) {
  TempDir dir;
  const std::string folder = dir.File("bin");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string executable = folder + "/mardiko";
  const std::string xdg = "/cfg";

  // Writable folder: beside the executable.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  EXPECT_EQ(ChooseAsUser(executable, xdg), folder + "/mardiko.ini");

  // Folder that can't be written, no settings file in it.
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  EXPECT_EQ(ChooseAsUser(executable, xdg), "/cfg/mardiko/mardiko.ini");
  EXPECT_EQ(ChooseAsUser(executable, ""), folder + "/mardiko.ini");  // nowhere better
  EXPECT_EQ(ChooseAsUser(dir.File("none/mardiko.bin"), xdg), "/cfg/mardiko/mardiko.ini");

  // ... even when it holds one (say, left by a run as root): it could never be saved.
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  WriteWholeFile(folder + "/mardiko.ini", "[Setting]\n");
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  EXPECT_EQ(ChooseAsUser(executable, xdg), "/cfg/mardiko/mardiko.ini");

  // ... but one the user may write is the settings file, written in place.
  ASSERT_EQ(::chmod((folder + "/mardiko.ini").c_str(), 0666), 0);
  EXPECT_EQ(ChooseAsUser(executable, xdg), folder + "/mardiko.ini");
  // One the user may not write is not.
  ASSERT_EQ(::chmod((folder + "/mardiko.ini").c_str(), 0444), 0);
  EXPECT_EQ(ChooseAsUser(executable, xdg), "/cfg/mardiko/mardiko.ini");

  // A writable folder holding one: that file is used.
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  EXPECT_EQ(ChooseAsUser(executable, xdg), folder + "/mardiko.ini");
}

// A program in a system folder of programs keeps its settings in the user's config folder, root
// included, who could write beside it: a file there would outlive the package. One in a folder of
// its own keeps them beside itself.
TEST(SettingsLocation, ASystemFolderKeepsNoSettings) {
  for (const char* folder : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    if (::access(folder, F_OK) != 0) continue;
    EXPECT_EQ(ChooseSettingsFile(std::string(folder) + "/mardiko", "/root/.config"),
              "/root/.config/mardiko/mardiko.ini")
        << folder;
  }
  TempDir dir;
  const std::string own = dir.File("mardiko");
  EXPECT_EQ(ChooseSettingsFile(own, "/root/.config"), own + ".ini");
}

// The environment of one case, restored afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SettingsLocation, UserConfigFolderFollowsTheXdgRules) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* folder;
  };
  const Case cases[] = {
      {"/cfg", "/home/u", "/cfg"},
      {nullptr, "/home/u", "/home/u/.config"},
      {"cfg", "/home/u", "/home/u/.config"},  // relative values are ignored
      {"", "/home/u", "/home/u/.config"},
      {nullptr, "home/u", ""},
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    const ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    const ScopedEnv home("HOME", c.home);
    EXPECT_EQ(UserConfigFolder(), c.folder) << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
}

TEST(ApplicationStartUp, InitInstanceRunsTheWindowAndSavesItsPath) {
  const std::string expected = ChooseSettingsFile(ExecutablePath(), UserConfigFolder());
  ASSERT_FALSE(expected.empty());
  const bool existed = ::access(expected.c_str(), F_OK) == 0;
  const std::string before = existed ? ReadWholeFile(expected) : std::string{};

  CUpdaterApp app;
  auto watch = OnNextModal("QDialog", [](QWidget* window) {
    EXPECT_EQ(window->windowTitle(), "MARDIKO");
    QTest::keyClick(window, Qt::Key_Escape);
  });
  EXPECT_EQ(app.InitInstance(), 0);
  EXPECT_EQ(app.ProfileName(), expected);
  EXPECT_NE(ReadWholeFile(expected).find("[Setting]"), std::string::npos);

  if (existed) {
    WriteWholeFile(expected, before);
  } else {
    ::unlink(expected.c_str());
  }
}

}  // namespace
