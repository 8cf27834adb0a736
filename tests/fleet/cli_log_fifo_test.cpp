// --log naming a FIFO: what a user means when another program collects the records. The program
// waits for its reader before it touches an adapter; a reader that leaves costs the records, not
// the adapters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cli_process.h"
#include "devsim/pty_device.h"
#include "fleet_image.h"
#include "support/temp_dir.h"

namespace {

struct LogRun {
  CliResult result;
  std::string records;  // what the reader got
};

// Flashes two simulated adapters with --log fifo while a reader takes the records, or opens the
// FIFO and closes it at once when leaves.
LogRun FlashWithFifoLog(const std::string& file, const std::string& fifo, bool leaves,
                        std::vector<std::unique_ptr<devsim::PtyDevice>>& devices) {
  std::vector<std::string> args = {"flash", file, "--log", fifo};
  // Half a second of transfer: the reader that leaves has long gone when the first record comes.
  devsim::Config config;
  config.latencyMs = leaves ? 2 : 0;
  for (int i = 0; i < 2; ++i) {
    devices.push_back(std::make_unique<devsim::PtyDevice>(config));
    args.insert(args.end(), {"--port", devices.back()->SlavePath()});
  }
  LogRun run;
  std::thread reader([&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);  // waits for the program
    if (fd < 0) return;
    char buffer[4096];
    for (ssize_t n; !leaves && (n = ::read(fd, buffer, sizeof buffer)) > 0;) run.records.append(buffer, n);
    ::close(fd);
  });
  run.result = RunCliToEnd(args);
  reader.join();
  return run;
}

TEST(FleetLogFifo, TheReaderGetsEachRecordAndOneThatLeavesStopsNoAdapter) {
  const TempDir dir;
  const std::string file = dir.Write("fw.hex", MakeFleetFirmware().text);
  const std::string fifo = dir.File("records");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  std::vector<std::unique_ptr<devsim::PtyDevice>> devices;
  const LogRun collected = FlashWithFifoLog(file, fifo, false, devices);
  EXPECT_EQ(collected.result.exitCode, 0) << collected.result.err;
  EXPECT_EQ(collected.result.err, "") << "a FIFO has no disk to sync, and that is no failure";
  const std::vector<std::string> records = Lines(collected.records);
  ASSERT_EQ(records.size(), 2u) << collected.records;
  for (const std::string& record : records) EXPECT_EQ(nlohmann::json::parse(record)["outcome"], "success");

  devices.clear();
  const LogRun left = FlashWithFifoLog(file, fifo, true, devices);
  EXPECT_EQ(left.result.exitCode, 4) << "the records are lost, and said so; the program is not killed";
  EXPECT_NE(left.result.err.find("Broken pipe"), std::string::npos) << left.result.err;
  for (const auto& device : devices) EXPECT_TRUE(device->WaitRecord().downloadComplete);
}

}  // namespace
