// Every adapter at once: the file is loaded and checked once, then one worker per
// adapter claims it and flashes the shared image; --watch goes on with adapters
// as they are plugged in.
#include "fleet_flash.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include "commands.h"
#include "console_box.h"
#include "device/fleet.h"
#include "device/messages.h"
#include "device/version_query.h"
#include "fleet_view.h"
#include "hexfile/crc32.h"
#include "hexfile/firmware_image.h"
#include "json_output.h"
#include "platform/os_services.h"
#include "platform/port_monitor.h"
#include "platform/usb_serial_devices.h"

namespace mardiko {

namespace {

constexpr int kMonitorWaitMs = 100;  // how often the watch looks at Ctrl-C and its workers
// The watch also looks for new adapters this often (milliseconds), in case the monitor lost an event.
constexpr auto kRelistEvery = std::chrono::seconds(2);

std::atomic<bool> g_interrupted{false};

FleetMode ModeFor(bool json) {
  if (json) return FleetMode::Json;
  return IsTerminal(stdout) ? FleetMode::Table : FleetMode::Lines;
}

// A failure before any adapter is touched: one message, as the single flash gives it.
int FailEarly(bool json, const char* command, const std::string& message, int code) {
  if (json) {
    const Json object = {{"command", command}, {"summary", true}, {"message", JsonText(message)}, {"exitCode", code}};
    std::printf("%s\n", object.dump().c_str());
  } else {
    std::fprintf(stderr, "%s\n", message.c_str());
  }
  return code;
}

// The explicit ports with the USB ids the platform knows for them; a port named
// twice is one adapter, and has one row.
std::vector<AdapterInfo> NamedAdapters(const std::vector<std::string>& ports) {
  std::vector<UsbSerialDevice> usb;
  ListUsbSerialDevices(InterfaceClassText(GUID_DEVINTERFACE_VIRTUAL_UART), usb);
  std::vector<AdapterInfo> adapters;
  for (const std::string& port : ports) {
    if (std::any_of(adapters.begin(), adapters.end(), [&port](const AdapterInfo& a) { return a.path == port; })) {
      continue;
    }
    AdapterInfo adapter{port, {}, {}, {}, {}};
    for (const UsbSerialDevice& device : usb) {
      if (device.node == port) adapter = AdapterInfo{port, device.vendorId, device.productId, device.serial, {}};
    }
    adapters.push_back(std::move(adapter));
  }
  return adapters;
}

// The adapters to work on; false (after its message) when discovery can't be asked.
bool FindAdapters(const std::vector<std::string>& ports, std::vector<AdapterInfo>& adapters, std::string& message) {
  if (!ports.empty()) {
    adapters = NamedAdapters(ports);
    return true;
  }
  RecordingMessageBox box;
  DevicePort port(box);
  if (port.ListAdapters(adapters) == OpenError::SetupUnavailable) {
    message = box.Last();
    return false;
  }
  return true;
}

bool PathExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

struct LoadedFile {
  FirmwareImage image{};
  std::uint32_t crc32 = 0;
  std::string message;
  ~LoadedFile() { ReleaseImageBuffer(image); }
};

bool Load(const std::string& file, LoadedFile& loaded) {
  RecordingMessageBox box;
  if (LoadFirmwareImage(file, loaded.image, box) != LoadError::None) {
    loaded.message = box.Last();
    return false;
  }
  loaded.crc32 = Crc32(loaded.image.buffer, kDownloadRegionSize);
  return true;
}

// One adapter of the watch: its worker while it is being flashed, then its port
// (held after a transfer) until it is unplugged.
struct WatchedAdapter {
  std::size_t row = 0;
  std::unique_ptr<HeldPort> held;
  std::unique_ptr<std::atomic<bool>> done = std::make_unique<std::atomic<bool>>(false);
  OpenError openError = OpenError::None;  // the worker's, read once done is set
  std::jthread worker;
  bool unplugged = false;  // while its worker still runs
};

int RunWatch(const FleetFlashArgs& args, const LoadedFile& loaded, FleetView& view) {
  // Discovery that can't be asked says why ("Setup error") before the watch does.
  if (args.ports.empty()) {
    std::vector<AdapterInfo> present;
    std::string message;
    if (!FindAdapters(args.ports, present, message)) return FailEarly(args.json, "flash", message, kExitNoAdapter);
  }
  std::unique_ptr<PortMonitor> monitor = OpenPortMonitor();
  if (!monitor) {
    return FailEarly(args.json, "flash", "mardiko-cli: --watch: this system can't watch for adapters", kExitNoAdapter);
  }
  std::map<std::string, WatchedAdapter> adapters;  // by port, from plug-in to unplug
  std::size_t started = 0;                         // workers started; those not yet Finished are still under way

  const auto reap = [&] {
    for (auto it = adapters.begin(); it != adapters.end();) {
      WatchedAdapter& watched = it->second;
      if (watched.worker.joinable() && watched.done->load()) {
        watched.worker.join();
        if (watched.openError == OpenError::Gone) {
          it = adapters.erase(it);  // unplugged before its claim: tried again when it comes back
          continue;
        }
      }
      if (watched.unplugged && !watched.worker.joinable()) {
        it = adapters.erase(it);
        continue;
      }
      ++it;
    }
  };
  std::string discoveryError;  // the message of the last look that discovery couldn't answer
  const auto startNew = [&] {
    std::vector<AdapterInfo> present;
    if (!FindAdapters(args.ports, present, discoveryError)) return false;
    // A named port that isn't there is unplugged, as one discovery doesn't list: its
    // open would only fail again at every look.
    std::erase_if(present, [&args](const AdapterInfo& a) { return !args.ports.empty() && !PathExists(a.path); });
    // One that discovery no longer lists has gone, even if its "remove" event was lost.
    for (auto& [port, watched] : adapters) {
      const bool listed =
          std::any_of(present.begin(), present.end(), [&port = port](const AdapterInfo& a) { return a.path == port; });
      if (listed || watched.unplugged) continue;
      view.Note(watched.row, "unplugged");
      watched.unplugged = true;
    }
    reap();
    for (const AdapterInfo& adapter : present) {
      if (adapters.count(adapter.path) != 0) continue;  // flashed or failed: waits for its unplug
      // Successes so far and transfers under way, both from one look at the view.
      const FleetView::Counts counts = view.Count();
      if (args.count > 0 && counts.succeeded + (started - counts.finished) >= static_cast<std::size_t>(args.count)) {
        break;
      }
      WatchedAdapter& watched = adapters[adapter.path];
      watched.row = view.Row(adapter);
      std::atomic<bool>* done = watched.done.get();
      std::unique_ptr<HeldPort>* held = &watched.held;
      OpenError* openError = &watched.openError;
      const std::size_t row = watched.row;
      ++started;
      watched.worker = std::jthread([&loaded, &view, adapter, row, done, held, openError] {
        *openError = FlashAdapter(loaded.image, adapter, row, view, &g_interrupted, *held).openError;
        done->store(true);
      });
    }
    return true;
  };
  const auto countReached = [&] { return args.count > 0 && view.Succeeded() >= static_cast<std::size_t>(args.count); };

  // Discovery that can't be asked at all would leave the watch waiting for nothing.
  if (!startNew()) return FailEarly(args.json, "flash", discoveryError, kExitNoAdapter);
  auto listed = std::chrono::steady_clock::now();
  while (!g_interrupted.load() && !countReached()) {
    std::vector<PortChange> changes;
    if (!monitor->Wait(kMonitorWaitMs, changes)) break;
    const bool relist = std::chrono::steady_clock::now() - listed >= kRelistEvery;
    bool added = false;
    for (const PortChange& change : changes) {
      if (change.added) {
        added = true;
        continue;
      }
      const auto it = adapters.find(change.node);
      if (it == adapters.end() || it->second.unplugged) continue;
      view.Note(it->second.row, "unplugged");
      it->second.unplugged = true;  // its hold ends once its worker, if any, has ended
    }
    reap();
    if ((added || relist) && !countReached()) {
      startNew();
      listed = std::chrono::steady_clock::now();
    }
  }
  // Ctrl-C stops the transfers under way between two pieces; --count lets them end.
  for (auto& [port, watched] : adapters) {
    if (watched.worker.joinable()) watched.worker.join();
  }
  return view.Summarize("flash");
}

}  // namespace

int RunFleetFlash(const FleetFlashArgs& args) {
  const SignatureVerdict signature = CheckFirmwareSignature(args.signature, args.file);
  if (!signature.passed) return FailEarly(args.json, "flash", signature.message, kExitLoadFailed);
  LoadedFile loaded;
  if (!Load(args.file, loaded)) return FailEarly(args.json, "flash", loaded.message, kExitLoadFailed);

  FleetLog log;
  if (!args.log.empty()) {
    if (const std::string error = log.Open(args.log); !error.empty()) {
      return FailEarly(args.json, "flash", "mardiko-cli: log " + args.log + ": " + error, kExitWriteFailed);
    }
    if (signature.checked) log.SetSignature(signature.keyId, signature.trustedComment);
  }
  const std::string fileName = args.file.substr(FileNameOffset(args.file));
  FleetView view(ModeFor(args.json), stdout, fileName, loaded.crc32, args.log.empty() ? nullptr : &log);
  // Ctrl-C asks the workers to stop between two pieces instead of killing the
  // process in the middle of one; a second Ctrl-C still ends it at once.
  const InterruptWatch interrupts(g_interrupted);
  if (args.watch) return RunWatch(args, loaded, view);

  std::vector<AdapterInfo> adapters;
  std::string message;
  if (!FindAdapters(args.ports, adapters, message)) return FailEarly(args.json, "flash", message, kExitNoAdapter);
  if (adapters.empty()) return FailEarly(args.json, "flash", std::string(kMsgCannotOpenPort), kExitNoAdapter);
  for (const AdapterInfo& adapter : adapters) view.Row(adapter);
  // The ports stay held until the program ends, as after "Start".
  const FleetResult result = FlashFleet(loaded.image, adapters, view, &g_interrupted);
  return view.Summarize("flash");
}

int RunFleetVersion(const std::vector<std::string>& ports, bool json) {
  std::vector<AdapterInfo> adapters;
  std::string message;
  if (!FindAdapters(ports, adapters, message)) return FailEarly(json, "version", message, kExitNoAdapter);
  if (adapters.empty()) return FailEarly(json, "version", std::string(kMsgCannotOpenPort), kExitNoAdapter);

  struct Answer {
    VersionResult result;
    OpenError openError = OpenError::None;
    std::string message;
  };
  std::vector<Answer> answers(adapters.size());
  {
    std::vector<std::jthread> workers;
    for (std::size_t i = 0; i < adapters.size(); ++i) {
      workers.emplace_back([&adapters, &answers, i] {
        RecordingMessageBox box;
        DevicePort port(box);
        VersionOptions options;
        options.portPath = adapters[i].path;
        answers[i].result = QueryFirmwareVersion(port, box, options);
        answers[i].openError = port.LastOpenError();
        answers[i].message = box.Last();
      });
    }
  }

  int code = kExitOk;
  std::size_t succeeded = 0;
  std::size_t failed = 0;
  std::size_t busy = 0;
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    const Answer& a = answers[i];
    const bool ok = a.result.outcome == VersionOutcome::Success;
    const bool isBusy = a.result.outcome == VersionOutcome::OpenFailed && a.openError == OpenError::Busy;
    const int portCode = isBusy ? kExitOk : ExitCodeOf(a.result.outcome);
    code = std::max(code, portCode);
    succeeded += ok ? 1 : 0;
    busy += isBusy ? 1 : 0;
    failed += ok || isBusy ? 0 : 1;
    if (json) {
      const char* outcome = isBusy ? "busy" : OutcomeName(a.result.outcome);
      Json object = {
          {"command", "version"},
          {"port", JsonText(adapters[i].path)},
          {"serial", JsonText(adapters[i].serial)},
          {"outcome", outcome},
          {"message", JsonText(a.message)},
          {"exitCode", portCode},
          {"kind", nullptr},
          {"subKind", nullptr},
          {"versionText", nullptr},
          {"line", nullptr},
      };
      // The same fields as a single adapter's answer.
      if (a.result.kind >= 0) object["kind"] = a.result.kind;
      if (a.result.subKind >= 0) object["subKind"] = a.result.subKind;
      if (ok) {
        object["versionText"] = JsonText(a.result.versionText);
        object["line"] = JsonText(a.result.line);
      }
      std::printf("%s\n", object.dump().c_str());
    } else {
      std::printf("%s: %s\n", adapters[i].path.c_str(), isBusy ? "busy: another program holds it" : a.message.c_str());
    }
  }
  if (succeeded + failed == 0) code = kExitNoAdapter;
  if (json) {
    const Json summary = {{"command", "version"},   {"summary", true},  {"adapters", adapters.size()},
                          {"succeeded", succeeded}, {"failed", failed}, {"busy", busy},
                          {"exitCode", code}};
    std::printf("%s\n", summary.dump().c_str());
  }
  return code;
}

}  // namespace mardiko
