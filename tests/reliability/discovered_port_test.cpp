// flash --json through discovery names the port it flashed, as it does one given with --port.
// Runs under umockdev-wrapper; the program inherits the testbed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <future>
#include <string>

#include "cli_process.h"
#include "devsim/session.h"
#include "support.h"
#include "support/mock_testbed.h"

namespace {

TEST(DiscoveredPort, FlashJsonNamesThePortItFlashed) {
  MockTestbed bed;
  const std::string node = bed.AddUsbTty({"ttyACM0", kAdapterInterfaceClass});
  const int fd = bed.DeviceFd(node);
  ASSERT_GE(fd, 0);
  const TempDir dir;
  const std::string file = dir.Write("fw.hex", MakeFirmware().text);
  std::atomic<bool> stop{false};
  std::future<devsim::Record> session =
      std::async(std::launch::async, [fd, &stop] { return devsim::RunSession(fd, devsim::Config{}, &stop); });
  const CliResult run = RunCliToEnd({"flash", file, "--json"});
  stop = true;
  session.get();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const nlohmann::json object = nlohmann::json::parse(run.out, nullptr, false);
  EXPECT_EQ(object.value("port", ""), node) << run.out;
}

}  // namespace
