// One kind of operation for every run over adapters: the single flash and query,
// the fleet, the watch. The adapters are found here, each is served by a worker of
// the fleet or the watch, and every result comes back as one AdapterReport.
#include "device/job.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "device/device_port.h"
#include "device/firmware.h"
#include "device/messages.h"
#include "device/serial_selection.h"
#include "device/version_query.h"
#include "platform/adapters.h"
#include "platform/ascii_case.h"
#include "platform/port_holder_lookup.h"
#include "platform/port_monitor.h"
#include "platform/serial_port.h"

namespace mardiko {
namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// The explicit ports, each by its one name, with what the one walk knows of them;
// a port named twice (COM5 and \\.\COM5 too) is one adapter, and has one row.
std::vector<SerialDevice> NamedAdapters(const std::vector<std::string>& ports) {
  std::vector<SerialDevice> listed;
  ListSerialDevices(GUID_DEVINTERFACE_VIRTUAL_UART, listed);  // none listed: the names alone
  std::vector<SerialDevice> adapters;
  for (const std::string& given : ports) {
    const std::string port = SerialPortPath(given);
    if (std::any_of(adapters.begin(), adapters.end(), [&port](const SerialDevice& a) { return a.path == port; })) {
      continue;
    }
    // By its name, or by the path of its interface (which the system spells in any case).
    const auto known = std::find_if(listed.begin(), listed.end(), [&port](const SerialDevice& d) {
      return d.path == port || (!d.interfacePath.empty() && EqualsIgnoringAsciiCase(d.interfacePath, port));
    });
    SerialDevice adapter = known != listed.end() ? *known : SerialDevice{port, {}, {}, {}};
    adapter.path = port;            // what the user named, in results and log alike
    adapter.interfacePath.clear();  // opened by the name given, as a single --port is
    adapters.push_back(std::move(adapter));
  }
  return adapters;
}

// The adapters to work on; false (after its message) when discovery can't be asked.
bool FindAdapters(const std::vector<std::string>& ports, std::vector<SerialDevice>& adapters, std::string& message) {
  if (!ports.empty()) {
    adapters = NamedAdapters(ports);
    return true;
  }
  HeldPort port;
  if (port.Port().ListAdapters(adapters) == OpenError::SetupUnavailable) {
    message = port.LastMessage();
    return false;
  }
  return true;
}

// The adapters discovery lists, or the named ports that are there: a named port
// that isn't there is unplugged, as one discovery doesn't list; its open would
// only fail again at every look.
// With serial numbers, only the adapters of those; one that is not plugged in
// yet is waited for, and two that share a serial number are both listed: the
// watch, which knows which one it took, tells them apart.
class PresentAdapters : public AdapterList {
 public:
  explicit PresentAdapters(const JobTargets& targets) : targets_(targets) {}
  bool List(std::vector<SerialDevice>& adapters, std::string& message) override {
    if (!FindAdapters(targets_.ports, adapters, message)) return false;
    if (!targets_.ports.empty())
      std::erase_if(adapters, [](const SerialDevice& a) { return !SerialPortPresent(a.path); });
    if (!targets_.serials.empty()) Select(adapters);
    return true;
  }

 private:
  void Select(std::vector<SerialDevice>& adapters) {
    const std::vector<std::string>& serials = targets_.serials;
    std::vector<SerialDevice> selected;
    for (auto serial = serials.begin(); serial != serials.end(); ++serial) {
      if (std::any_of(serials.begin(), serial, [&serial](const std::string& s) { return SameSerial(s, *serial); }))
        continue;  // given twice
      const SerialSelection one = SelectBySerial(adapters, {*serial});
      std::vector<std::string> ports;  // its adapter, or every one that shares it
      for (const SerialDevice& adapter : one.adapters) ports.push_back(adapter.path);
      if (!one.shared.empty()) ports = one.shared.front().ports;
      for (const SerialDevice& adapter : adapters) {
        if (std::find(ports.begin(), ports.end(), adapter.path) != ports.end()) selected.push_back(adapter);
      }
    }
    adapters = std::move(selected);
  }

  const JobTargets& targets_;
};

// A lock file that names no process (garbage, a folder, a FIFO) holds the port
// for good, and only its name tells the user what to remove: "busy: another
// program holds it: lock file /run/lock/LCK..ttyACM0", as `ports` says it.
// Empty for every other holder, which the system's own tools show.
std::string HolderHint(const std::string& path) {
  const std::optional<PortHolder> holding = FindPortHolding(path);
  if (!holding || holding->pid != 0 || holding->lockFile.empty()) return {};
  return std::string(kBusyHeld) + ": lock file " + holding->lockFile;
}

// An administrator's program can open the port in spite of the exclusive open,
// and write into the transfer: one that still has it open is told of.
std::string OtherOpenerWarning(const std::string& path) {
  PortHolder holder;
  if (path.empty() || FindOtherOpener(path, &holder) != OtherOpener::Found) return {};
  return "another program had " + path + " open during the transfer: " + HolderText(holder.program, holder.pid);
}

// "Start" on the command line: the port given or found, the transfer, the port kept.
AdapterReport FlashOne(const Job& job, IJobObserver& observer, std::unique_ptr<HeldPort>& held) {
  const std::optional<std::string> given = job.targets.GivenPort();
  AdapterReport report;
  report.adapter.path = given.value_or("");
  report.located = given.has_value();
  if (!job.firmware->Loaded()) {
    report.outcome = DownloadOutcome::LoadFailed;
    report.message = job.firmware->Message();
    observer.Finished(0, report);
    return report;
  }
  const auto start = Clock::now();
  auto port = std::make_unique<HeldPort>();
  DevicePort& device = port->Port();
  // The version first, as "F/W Ver." asks it; then the same port opened again for "Start".
  std::optional<SerialDevice> target;
  if (given) target = SerialDevice{*given, {}, {}, {}};
  std::string claimMessage;
  if (job.recordVersion) {
    HeldPort asking;
    VersionOptions options;
    options.portPath = given;
    report.versionBefore = QueryFirmwareVersion(asking.Port(), asking.Box(), options);
    report.openError = asking.Port().LastOpenError();
    claimMessage = asking.LastMessage();
    if (report.openError == OpenError::None) target = report.versionBefore->adapter;
  }
  if (report.openError == OpenError::None) {
    const bool opened = target ? device.OpenAdapter(*target) == OpenError::None : device.OpenDevicePort() != 0;
    report.openError = opened ? OpenError::None : device.LastOpenError();
    claimMessage = port->LastMessage();
  }
  if (report.openError != OpenError::None) {
    report.message = claimMessage;
    if (report.Busy() && given) report.hint = HolderHint(*given);
    report.elapsed = Since(start);
    observer.Finished(0, report);
    return report;
  }
  report.adapter.path = device.OpenedPath();
  report.located = true;
  observer.Claimed(0);
  TransferOptions options;
  options.cancel = job.cancel;
  options.cause = &report.cause;
  options.progress = [&](const DownloadProgress& progress) {
    report.bytesSent = progress.bytesSent;
    report.phase = progress.phase;
    observer.Progress(0, progress);
  };
  report.outcome = TransferImage(device.Port(), job.firmware->Image(), port->Box(), options);
  if (const std::optional<DownloadPhase> failed = FailedPhase(report.outcome)) report.phase = *failed;
  report.warning = OtherOpenerWarning(device.OpenedPath());
  report.message = port->LastMessage();
  report.elapsed = Since(start);
  held = std::move(port);  // held, as after "Start", until the result goes
  observer.Finished(0, report);
  return report;
}

// "F/W Ver." on the command line: the port given or found, closed after the answer.
AdapterReport QueryOne(const Job& job, IJobObserver& observer) {
  const std::optional<std::string> given = job.targets.GivenPort();
  AdapterReport report;
  report.adapter.path = given.value_or("");
  report.located = given.has_value();
  AskVersion(report, given, job.expected);
  observer.Finished(0, report);
  return report;
}

JobResult Ended(JobEnd end, std::string message = {}) {
  JobResult result;
  result.end = end;
  result.message = std::move(message);
  return result;
}

JobResult Watch(const Job& job, IJobObserver& observer) {
  // Discovery that can't be asked says why ("Setup error") before the watch does.
  if (job.targets.ports.empty()) {
    std::vector<SerialDevice> present;
    std::string message;
    if (!FindAdapters({}, present, message)) return Ended(JobEnd::DiscoveryFailed, message);
  }
  std::unique_ptr<PortMonitor> monitor = OpenPortMonitor(GUID_DEVINTERFACE_VIRTUAL_UART);
  if (!monitor) return Ended(JobEnd::CannotWatch);
  PresentAdapters list(job.targets);
  WatchOptions options;
  options.count = job.targets.count;
  options.cancel = job.cancel;
  options.waitMs = job.waitMs;
  options.relistEvery = job.relistEvery;
  options.recordVersion = job.recordVersion;
  options.bySerial = !job.targets.serials.empty();
  options.confirm = job.confirm;
  options.expected = job.expected;
  options.confirmWithin = job.confirmWithin;
  const WatchResult watched = WatchAndFlash(job.firmware->Image(), *monitor, list, observer, options);
  switch (watched.end) {
    case WatchEnd::Cancelled:
      return Ended(JobEnd::Cancelled);
    case WatchEnd::CountReached:
      return Ended(JobEnd::CountReached);
    case WatchEnd::ListFailed:
      // Discovery that can't be asked at all would leave the watch waiting for nothing.
      return Ended(JobEnd::DiscoveryFailed, watched.message);
    case WatchEnd::MonitorFailed:
      break;
  }
  return Ended(JobEnd::MonitorFailed);
}

JobResult Fleet(const Job& job, IJobObserver& observer) {
  const JobTargets& targets = job.targets;
  std::vector<SerialDevice> adapters;
  std::string message;
  if (!FindAdapters(targets.serials.empty() ? targets.ports : std::vector<std::string>{}, adapters, message)) {
    return Ended(JobEnd::DiscoveryFailed, message);
  }
  if (!targets.serials.empty()) {
    const SerialSelection selection = SelectBySerial(adapters, targets.serials);
    if (!selection.Ok()) return Ended(JobEnd::SelectionFailed, SerialSelectionMessage(selection));
    adapters = selection.adapters;
  }
  if (adapters.empty()) return Ended(JobEnd::NoAdapter, std::string(kMsgCannotOpenPort));
  for (const SerialDevice& adapter : adapters) observer.Row(adapter);
  FleetResult fleet = job.kind == JobKind::Flash
                          ? FlashFleet(job.firmware->Image(), adapters, observer, job.cancel, job.recordVersion)
                          : QueryFleet(adapters, observer, job.expected);
  JobResult result;
  result.reports = std::move(fleet.reports);
  result.held = std::move(fleet.held);
  return result;
}

}  // namespace

std::optional<std::string> JobTargets::GivenPort() const {
  return ports.empty() ? std::nullopt : std::optional<std::string>(SerialPortPath(ports.front()));
}

JobResult RunJob(const Job& job, IJobObserver& observer) {
  if (job.kind == JobKind::Flash && !job.targets.Single() && !job.firmware->Loaded()) {
    return Ended(JobEnd::NotLoaded, job.firmware->Message());
  }
  if (job.targets.watch) return Watch(job, observer);
  if (!job.targets.Single()) return Fleet(job, observer);
  JobResult result;
  std::unique_ptr<HeldPort> held;
  result.reports.push_back(job.kind == JobKind::Flash ? FlashOne(job, observer, held) : QueryOne(job, observer));
  if (held) result.held.push_back(std::move(held));
  return result;
}

}  // namespace mardiko
