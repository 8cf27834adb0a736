// The window as a user meets it: the adapter found through real discovery (the
// device-setup module over udev, here a umockdev testbed), the simulator
// playing the adapter on the node's device end, "Start" pressed with a file.
// The test runs itself again under umockdev-wrapper, which puts the testbed in
// place of the real /sys and /dev.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <future>
#include <string>

#include "app_profile.h"
#include "device/device_port.h"
#include "devsim/session.h"
#include "dialog_builder.h"
#include "platform/os_services.h"
#include "support/mock_testbed.h"
#include "templates.h"
#include "ui_support.h"
#include "updater_dlg.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

constexpr const char* kUnderWrapper = "MARDIKO_UI_UNDER_UMOCKDEV";

// Runs this one test in a child under the wrapper; true when it passed.
bool PassesUnderWrapper(const char* test) {
  const std::string self = ExecutablePath();
  if (self.empty()) return false;
  const std::string command =
      std::string(kUnderWrapper) + "=1 '" + UMOCKDEV_WRAPPER + "' '" + self + "' --gtest_filter=" + test;
  const int status = std::system(command.c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(EndToEnd, StartFlashesTheAdapterFoundByDiscovery) {
  if (std::getenv(kUnderWrapper) == nullptr) {
    EXPECT_TRUE(PassesUnderWrapper("EndToEnd.StartFlashesTheAdapterFoundByDiscovery"));
    return;
  }
  AdapterTestbed testbed("E2E0001", InterfaceClassText(GUID_DEVINTERFACE_VIRTUAL_UART));
  ASSERT_TRUE(testbed.Ok());
  const int fd = testbed.DeviceFd();
  ASSERT_GE(fd, 0);

  std::atomic<bool> stop{false};
  std::future<devsim::Record> session =
      std::async(std::launch::async, [fd, &stop] { return devsim::RunSession(fd, devsim::Config{}, &stop); });

  TempDir dir;
  WriteWholeFile(dir.File("fw.hex"), ":0400000001020304F2\n:00000001FF\n");
  AppProfile app;
  app.SetProfileName(dir.File("mardiko.ini"));
  CUpdaterDlg dlg(app);
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
  qobject_cast<QLineEdit*>(GetDlgItem(dlg, kIdHexFileEdit))->setText(QString::fromStdString(dir.File("fw.hex")));

  SeenMessage seen;
  auto watch = RecordNextMessage(seen);
  QTest::mouseClick(qobject_cast<QPushButton*>(GetDlgItem(dlg, kIdStart)), Qt::LeftButton);
  EXPECT_EQ(seen.text, "success\nPlease exit this program and remove a USB cable.");

  // The transfer is over once the message shows; the session may still wait for the line to close.
  stop = true;
  const devsim::Record record = session.get();
  EXPECT_TRUE(record.downloadComplete) << devsim::Summary(record);
  EXPECT_TRUE(record.violations.empty()) << devsim::Summary(record);
  ASSERT_EQ(record.image.size(), 0x4000u);
  EXPECT_EQ(record.image[0], 0x01);
  EXPECT_EQ(record.image[3], 0x04);
  EXPECT_EQ(record.image[4], 0xFF);

  dlg.close();
  EXPECT_NE(ReadWholeFile(dir.File("mardiko.ini")).find("Filename=" + dir.File("fw.hex")), std::string::npos);
}

}  // namespace

namespace {

// Started where there is no display, the window says so and ends instead of aborting.
TEST(Startup, NoDisplayIsAClearFailure) {
  TempDir dir;
  const std::string err = dir.File("err.txt");
  const std::string command =
      "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + std::string(MARDIKO_EXECUTABLE) + "' 2> '" + err + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(ReadWholeFile(err).find("mardiko: no display"), std::string::npos) << ReadWholeFile(err);
}

}  // namespace
