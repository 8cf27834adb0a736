// mardiko-devsim: the simulated adapter as a program, for scripts, demonstrations and end-to-end tests.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <iostream>

#include "devsim/pty_device.h"
#include "tool/atomic_file.h"
#include "tool/options.h"
#include "tool/slave_link.h"

namespace {

std::atomic<bool> g_stop{false};

// Only stores a flag: printing or taking a lock is not allowed in a signal handler. Run's loop
// does the rest.
extern "C" void OnSignal(int) {
  g_stop = true;
}

void InstallSignals() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // Writing to a pipe whose reader has gone would otherwise kill the process; now the write just
  // fails.
  signal(SIGPIPE, SIG_IGN);
}

// Announces the slave at the link, then on stdout: a script that has read the line finds the link.
bool Announce(const std::string& path, const std::string& linkPath, devsim_tool::SlaveLink& link) {
  if (!linkPath.empty()) {
    const std::string error = link.Point(linkPath, path);
    if (!error.empty()) {
      std::cerr << "mardiko-devsim: " << error << std::endl;
      return false;
    }
  }
  // endl flushes, so a script reading through a pipe gets the path at once.
  std::cout << path << std::endl;
  return true;
}

int Run(int argc, char** argv) {
  CLI::App app{"", "mardiko-devsim"};
  devsim_tool::Options options;
  devsim_tool::AddOptions(app, options);
  try {
    app.parse(argc, argv);
    devsim_tool::Finish(options);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? 0 : 2;
  }
  InstallSignals();

  try {
    devsim::PtyDevice device(options.config);
    devsim_tool::SlaveLink link;
    if (!Announce(device.SlavePath(), options.link, link)) return 2;
    while (!g_stop) {
      const devsim::Record record = device.WaitRecord(100);
      if (record.timedOut) continue;
      std::cerr << "mardiko-devsim: " << devsim::Summary(record) << std::endl;
      bool saved = true;
      if (!options.saveImage.empty() && record.image.size() == 16384) {
        const std::string error = devsim_tool::SaveAtomically(options.saveImage, record.image);
        if (!error.empty()) std::cerr << "mardiko-devsim: " << error << std::endl;
        saved = error.empty();
      }
      if (options.once) return record.Clean() && saved ? 0 : 1;
      if (record.hungUp) {
        // The hang-up closed the pty; the next host gets a new one, of the firmware it now runs.
        options.config.version = device.Version();
        device.Reset(options.config);
        if (!Announce(device.SlavePath(), options.link, link)) return 2;
      }
    }
    return options.once ? 1 : 0;
  } catch (const std::exception& error) {
    std::cerr << "mardiko-devsim: " << error.what() << std::endl;
    return 2;
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (...) {
    return 2;
  }
}
