// A flash with the progress bar drawn on a terminal against the same flash with --quiet: the bar
// must cost the transfer next to nothing. Runs come in pairs, bar and quiet one after the other
// (their order alternating), on one simulated adapter; the medians of both and of each pair's
// ratio are reported. Standard error is a pseudo-terminal that this program reads as fast as it
// can, or, with a delay, slowly, as a slow console would take it.
// Given a Wine prefix, the program is mardiko-cli.exe, run by Wine's launcher with all its
// standard streams on the pseudo-terminal, so that Wine's console serves it (the escapes then
// go to the console), and the adapter is COM5 of that prefix.
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "devsim/pty_device.h"
#include "support/files.h"
#include "support/hex_record.h"

namespace {

struct Wine {
  std::string prefix;  // empty: a Linux program
  std::string launcher;
};

std::string WindowsPath(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return "Z:" + path;
}

// The program's standard streams on the terminal; only standard error under Linux, all three under Wine.
void OnTerminal(int slave, const Wine& wine) {
  if (wine.prefix.empty()) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    return;
  }
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(slave, fd);
  setenv("WINEPREFIX", wine.prefix.c_str(), 1);
  setenv("WINEDEBUG", "-all", 1);
}

// One flash, standard error on a terminal of 100 columns read with readDelayMs between reads; the wall time.
double Flash(const std::string& cli, const Wine& wine, const std::string& file, const std::string& port, bool quiet,
             int readDelayMs, int& exitCode) {
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_col = 100;
  size.ws_row = 24;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return -1;
  std::vector<std::string> args = {cli, "flash", file, "--port", port};
  if (!wine.prefix.empty()) args = {wine.launcher, cli, "flash", WindowsPath(file), "--port", "COM5"};
  if (quiet) args.emplace_back("--quiet");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    OnTerminal(slave, wine);
    close(master);
    close(slave);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(slave);
  char buffer[256];
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 50) > 0 && read(master, buffer, sizeof buffer) <= 0) break;  // EIO once the child is gone
    // Gone, though a process it started may still hold the terminal (a Wine service).
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
    if (readDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(readDelayMs));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  close(master);
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(
        stderr, "usage: bench_progress MARDIKO_CLI [PAIRS [LATENCY_MS [READ_DELAY_MS [WINE_PREFIX WINE_LAUNCHER]]]]\n");
    return 2;
  }
  const std::string cli = argv[1];
  const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 11;
  devsim::Config config;
  config.latencyMs = argc > 3 ? std::max(0, std::atoi(argv[3])) : 1;
  const int readDelayMs = argc > 4 ? std::max(0, std::atoi(argv[4])) : 0;
  const Wine wine = argc > 6 ? Wine{argv[5], argv[6]} : Wine{};

  char folder[] = "/tmp/mardiko-bench-progress-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 2;
  const std::string file = std::string(folder) + "/fw.hex";
  WriteWholeFile(file, FullDownloadRegionHex());

  devsim::PtyDevice device(config);
  const std::string com5 = wine.prefix + "/dosdevices/com5";
  if (!wine.prefix.empty()) {
    std::remove(com5.c_str());
    if (symlink(device.SlavePath().c_str(), com5.c_str()) != 0) {
      std::fprintf(stderr, "can't link %s: %s\n", com5.c_str(), std::strerror(errno));
      return 2;
    }
  }
  std::vector<double> bar;
  std::vector<double> quiet;
  std::vector<double> ratio;
  int status = 0;
  for (int p = 0; p < pairs; ++p) {
    double seconds[2] = {0, 0};  // bar, quiet
    for (int k = 0; k < 2; ++k) {
      const bool isQuiet = (k == 1) != (p % 2 == 1);  // alternate which goes first
      int code = -1;
      seconds[isQuiet ? 1 : 0] = Flash(cli, wine, file, device.SlavePath(), isQuiet, readDelayMs, code);
      const devsim::Record record = device.WaitRecord(10000);
      if (code != 0 || !record.Clean()) {
        std::fprintf(stderr, "flash %s: exit %d, %s\n", isQuiet ? "--quiet" : "with the bar", code,
                     devsim::Summary(record).c_str());
        status = 1;
      }
    }
    bar.push_back(seconds[0]);
    quiet.push_back(seconds[1]);
    ratio.push_back(seconds[0] / seconds[1]);
  }
  std::printf("pairs %d, simulator latency %d ms, terminal read delay %d ms%s\n", pairs, config.latencyMs, readDelayMs,
              wine.prefix.empty() ? "" : ", under Wine on its console");
  std::printf("median with the bar %.3f s, --quiet %.3f s, median ratio %.3fx (goal: <= 1.05x)\n", Median(bar),
              Median(quiet), Median(ratio));
  if (!wine.prefix.empty()) std::remove(com5.c_str());
  std::remove(file.c_str());
  rmdir(folder);
  return status;
}
