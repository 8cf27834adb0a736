// mardiko-cli without --port finds the adapter through discovery, as the window
// does: a umockdev testbed stands in for /sys and /dev, with one USB tty of the
// adapter's interface class, and the simulator plays the adapter on its device end.
// Runs under umockdev-wrapper (CTest puts it in front); the CLI inherits the testbed.
#include <gtest/gtest.h>
#include <umockdev.h>

#include <atomic>
#include <future>
#include <string>

#include "devsim/session.h"
#include "test_support.h"

namespace {

gboolean PassThrough(UMockdevIoctlBase* /*base*/, UMockdevIoctlClient* client, gpointer /*data*/) {
  int error = 0;
  GError* gerror = nullptr;
  const int result = umockdev_ioctl_client_execute(client, &error, &gerror);
  if (gerror != nullptr) g_error_free(gerror);
  umockdev_ioctl_client_complete(client, result, error);
  return TRUE;
}

constexpr const char* kNode = "/dev/ttyACM0";

class Testbed {
 public:
  Testbed() : testbed_(umockdev_testbed_new()), ioctl_(umockdev_ioctl_base_new()) {
    const char* text =
        "P: /devices/pci0000:00/usb1/1-2\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n"
        "A: idVendor=1234\nA: idProduct=5678\nA: serial=CLI0001\n\n"
        "P: /devices/pci0000:00/usb1/1-2/1-2:1.0/tty/ttyACM0\nN: ttyACM0\nE: SUBSYSTEM=tty\n"
        "E: DEVNAME=/dev/ttyACM0\nE: MARDIKO_INTERFACE_CLASS={6E21B4A7-0C93-4D5F-A8E2-73F10B9C5D46}\n"
        "A: dev=166:0\n";
    GError* error = nullptr;
    ok_ = umockdev_testbed_add_from_string(testbed_, text, &error) != FALSE;
    if (error != nullptr) g_error_free(error);
    g_signal_connect(ioctl_, "handle-ioctl", G_CALLBACK(PassThrough), nullptr);
    ok_ = ok_ && umockdev_testbed_attach_ioctl(testbed_, kNode, ioctl_, nullptr) != FALSE;
  }
  ~Testbed() {
    umockdev_testbed_detach_ioctl(testbed_, kNode, nullptr);
    g_object_unref(ioctl_);
    g_object_unref(testbed_);
  }
  Testbed(const Testbed&) = delete;
  Testbed& operator=(const Testbed&) = delete;
  bool Ok() const { return ok_; }
  int DeviceFd() const { return umockdev_testbed_get_dev_fd(testbed_, kNode); }

 private:
  UMockdevTestbed* testbed_;
  UMockdevIoctlBase* ioctl_;
  bool ok_ = false;
};

TEST(CliDiscovery, FlashAndVersionFindTheAdapterWithoutAPort) {
  Testbed testbed;
  ASSERT_TRUE(testbed.Ok());
  const int fd = testbed.DeviceFd();
  ASSERT_GE(fd, 0);
  TempDir dir;
  const std::string file = dir.Write("fw.hex", HexDataRecord(0x0010, {0xDE, 0xAD}) + std::string(kHexEndRecord));

  std::atomic<bool> stop{false};
  devsim::Config config;
  config.kind = 2;
  config.version = "V9.99";
  std::future<devsim::Record> session =
      std::async(std::launch::async, [fd, &config, &stop] { return devsim::RunSession(fd, config, &stop); });
  const CliRun flash = RunCli({"flash", file, "--quiet"});
  EXPECT_EQ(flash.exitCode, 0) << flash.err;
  EXPECT_EQ(flash.out, "success\nPlease exit this program and remove a USB cable.\n");
  stop = true;
  const devsim::Record download = session.get();
  EXPECT_TRUE(download.downloadComplete) << devsim::Summary(download);
  EXPECT_TRUE(download.violations.empty()) << devsim::Summary(download);
  ASSERT_EQ(download.image.size(), 0x4000u);
  EXPECT_EQ(download.image[0x10], 0xDE);

  stop = false;
  session = std::async(std::launch::async, [fd, &config, &stop] { return devsim::RunSession(fd, config, &stop); });
  const CliRun version = RunCli({"version"});
  EXPECT_EQ(version.exitCode, 0) << version.err;
  EXPECT_EQ(version.out, "Dorvel OCD F/W V9.99\n");
  stop = true;
  EXPECT_TRUE(session.get().queryComplete);
}

}  // namespace
