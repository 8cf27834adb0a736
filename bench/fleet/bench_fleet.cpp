// Flashes N simulated adapters with one `mardiko-cli flash --port A --port B ...` and reports the
// wall time against N = 1 and the program's peak memory. Each adapter is a pseudo-terminal played by
// the simulator on a thread of its own; the ports are named, since the same workers serve them as
// `--all` does. (A umockdev testbed would do for discovery, but umockdev passes every read and write
// of its ttys through one thread of its own, which serialises the adapters.)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devsim/pty_device.h"
#include "support/files.h"
#include "support/hex_record.h"

namespace {

struct Run {
  double seconds = 0;
  double cpuSeconds = 0;  // user and system time of the CLI
  long peakKb = 0;
  int exitCode = -1;
};

double CpuSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double SimulatorCpuSeconds() {
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  return CpuSeconds(self);
}

// One run of the CLI with its output thrown away; the time from fork to exit and the child's peak RSS.
// extra: more arguments; preload: a library for LD_PRELOAD, none when empty.
Run RunCli(const std::string& cli, const std::string& file, const std::vector<std::string>& ports,
           const std::vector<std::string>& extra = {}, const std::string& preload = {}) {
  std::vector<std::string> args = {cli, "flash", file, "--json"};
  args.insert(args.end(), extra.begin(), extra.end());
  for (const std::string& port : ports) {
    args.push_back("--port");
    args.push_back(port);
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (!preload.empty()) setenv("LD_PRELOAD", preload.c_str(), 1);
    execv(cli.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakKb = usage.ru_maxrss;
  run.cpuSeconds = CpuSeconds(usage);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// 8 adapters with --log on a disk whose every sync takes 50 ms (slowSync, preloaded) against the
// same run without --log, in pairs: the transfers must not wait for the log. Prints the medians
// of the wall time, of the time until the last adapter's transfer had ended, and of their
// ratios within each pair.
int CompareSlowLog(const std::string& cli, const std::string& slowSync, int runs, const devsim::Config& config,
                   const std::string& folder, const std::string& file) {
  constexpr int kAdapters = 8;
  std::vector<std::unique_ptr<devsim::PtyDevice>> devices;
  std::vector<std::string> ports;
  for (int i = 0; i < kAdapters; ++i) {
    devices.push_back(std::make_unique<devsim::PtyDevice>(config));
    ports.push_back(devices.back()->SlavePath());
  }
  const std::string log = folder + "/flash.log";
  int status = 0;
  // The wall time of one run, and when the last adapter's session ended, both from its start.
  const auto once = [&](bool withLog, double& transfers) {
    std::vector<double> ended(devices.size(), 0);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> watchers;
    for (std::size_t i = 0; i < devices.size(); ++i) {
      watchers.emplace_back([&, i] {
        const devsim::Record record = devices[i]->WaitRecord(20000);
        ended[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!record.Clean()) {
          std::fprintf(stderr, "%s\n", devsim::Summary(record).c_str());
          status = 1;
        }
      });
    }
    const Run run = withLog ? RunCli(cli, file, ports, {"--log", log}, slowSync) : RunCli(cli, file, ports);
    for (std::thread& watcher : watchers) watcher.join();
    if (run.exitCode != 0) {
      std::fprintf(stderr, "mardiko-cli exited with %d\n", run.exitCode);
      status = 1;
    }
    transfers = *std::max_element(ended.begin(), ended.end());
    return run.seconds;
  };
  std::vector<double> wallPlain, wallLog, transfersPlain, transfersLog, wallRatio, transfersRatio;
  for (int r = 0; r < runs; ++r) {
    double plainTransfers = 0;
    double logTransfers = 0;
    const double plain = once(false, plainTransfers);
    const double logged = once(true, logTransfers);
    wallPlain.push_back(plain);
    wallLog.push_back(logged);
    transfersPlain.push_back(plainTransfers);
    transfersLog.push_back(logTransfers);
    wallRatio.push_back(logged / plain);
    transfersRatio.push_back(logTransfers / plainTransfers);
  }
  std::printf("8 adapters, every sync of the log 50 ms slower, %d pairs\n", runs);
  std::printf("%-34s %10s %10s %12s\n", "", "no --log", "--log", "paired ratio");
  std::printf("%-34s %10.3f %10.3f %11.2fx\n", "median s until the transfers ended", Median(transfersPlain),
              Median(transfersLog), Median(transfersRatio));
  std::printf("%-34s %10.3f %10.3f %11.2fx\n", "median s until the program ended", Median(wallPlain), Median(wallLog),
              Median(wallRatio));
  std::remove(log.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_fleet MARDIKO_CLI [RUNS [LATENCY_MS [SLOW_SYNC_LIBRARY]]]\n");
    return 2;
  }
  const std::string cli = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  devsim::Config config;
  config.latencyMs = argc > 3 ? std::max(0, std::atoi(argv[3])) : 0;

  char folder[] = "/tmp/mardiko-bench-fleet-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 2;
  const std::string file = std::string(folder) + "/fw.hex";
  WriteWholeFile(file, FullDownloadRegionHex());
  if (argc > 4) {
    const int status = CompareSlowLog(cli, argv[4], runs, config, folder, file);
    std::remove(file.c_str());
    rmdir(folder);
    return status;
  }

  std::printf("%4s %10s %10s %8s %10s %10s %12s\n", "N", "median s", "best s", "vs N=1", "CLI cpu s", "sim cpu s",
              "peak RSS KB");
  std::printf("(CLI cpu s: the CLI's user and system time; sim cpu s: the simulated adapters', in this process)\n");
  double base = 0;
  int status = 0;
  for (const int n : {1, 4, 8, 16}) {
    std::vector<std::unique_ptr<devsim::PtyDevice>> devices;
    std::vector<std::string> ports;
    for (int i = 0; i < n; ++i) {
      devices.push_back(std::make_unique<devsim::PtyDevice>(config));
      ports.push_back(devices.back()->SlavePath());
    }
    std::vector<double> times;
    std::vector<double> cpu;
    long peak = 0;
    const double simStart = SimulatorCpuSeconds();
    for (int r = 0; r < runs; ++r) {
      const Run run = RunCli(cli, file, ports);
      if (run.exitCode != 0) {
        std::fprintf(stderr, "N=%d: mardiko-cli exited with %d\n", n, run.exitCode);
        status = 1;
      }
      for (auto& device : devices) {
        const devsim::Record record = device->WaitRecord(10000);
        if (!record.Clean()) {
          std::fprintf(stderr, "N=%d: %s\n", n, devsim::Summary(record).c_str());
          status = 1;
        }
      }
      times.push_back(run.seconds);
      cpu.push_back(run.cpuSeconds);
      peak = std::max(peak, run.peakKb);
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    const double median = times[times.size() / 2];
    if (n == 1) base = median;
    const double simPerRun = (SimulatorCpuSeconds() - simStart) / runs;
    std::printf("%4d %10.3f %10.3f %7.2fx %10.3f %10.3f %12ld\n", n, median, times.front(), median / base,
                cpu[cpu.size() / 2], simPerRun, peak);
    std::fflush(stdout);
  }
  std::remove(file.c_str());
  rmdir(folder);
  return status;
}
