// mardiko-cli without --port finds the adapter through discovery, as the window
// does: a umockdev testbed stands in for /sys and /dev, with one USB tty of the
// adapter's interface class, and the simulator plays the adapter on its device end.
// Runs under umockdev-wrapper (CTest puts it in front); the CLI inherits the testbed.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>

#include "devsim/session.h"
#include "support/mock_testbed.h"
#include "test_support.h"

namespace {

TEST(CliDiscovery, FlashAndVersionFindTheAdapterWithoutAPort) {
  AdapterTestbed testbed("CLI0001");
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
