// Every adapter at once: the file is loaded and checked once, then one worker per
// adapter claims it and flashes the shared image; --watch goes on with adapters
// as they are plugged in.
#include "fleet_flash.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "commands.h"
#include "console_box.h"
#include "device/fleet.h"
#include "device/messages.h"
#include "device/serial_selection.h"
#include "device/version_query.h"
#include "device/watch.h"
#include "fleet_summary.h"
#include "fleet_view.h"
#include "hexfile/crc32.h"
#include "hexfile/firmware_image.h"
#include "json_output.h"
#include "outcomes.h"
#include "platform/os_services.h"
#include "platform/port_monitor.h"
#include "platform/serial_port.h"
#include "platform/usb_serial_devices.h"
#include "printable_text.h"
#include "terminal_style.h"
#include "unit_trace.h"

namespace mardiko {

namespace {

constexpr int kMonitorWaitMs = 100;  // how often the watch looks at Ctrl-C and its workers
// The watch also looks for new adapters this often, in case the monitor lost an event.
constexpr auto kRelistEvery = std::chrono::seconds(2);

std::atomic<bool> g_interrupted{false};

FleetMode ModeFor(bool json) {
  if (json) return FleetMode::JsonLines;
  // A terminal that can't take escapes (TERM=dumb, an older console) gets the plain lines.
  return TerminalTakesEscapes(stdout) ? FleetMode::Table : FleetMode::Lines;
}

// Each line of text as it may go to a terminal: a serial number is the adapter's own text.
std::string PrintableLines(std::string_view text) {
  std::string lines;
  for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
    lines += PrintableText(text.substr(0, end)) + "\n";
    text.remove_prefix(end + 1);
  }
  return lines + PrintableText(text) + "\n";
}

// A failure before any adapter is touched: one message, as the single flash gives
// it, or with --json a summary with no adapter counted.
int FailEarly(bool json, const char* command, const char* outcome, const std::string& message, int code) {
  if (json) {
    PrintJson(FleetSummary::EarlyFailure(command, outcome, message, code, std::string_view(command) == "flash"));
  } else {
    std::fputs(PrintableLines(message).c_str(), stderr);
  }
  return code;
}

// The explicit ports with the USB ids the platform knows for them; a port named
// twice is one adapter, and has one row.
std::vector<AdapterInfo> NamedAdapters(const std::vector<std::string>& ports) {
  std::vector<UsbSerialDevice> usb;
  ListUsbSerialDevices(InterfaceClassText(GUID_DEVINTERFACE_VIRTUAL_UART), usb);
  std::vector<AdapterInfo> adapters;
  for (const std::string& given : ports) {
    const std::string port = SerialPortPath(given);  // COM5 and \\.\COM5 are one port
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

// Discovery's adapters with the serial numbers asked for; false, with a message
// naming each serial number absent or shared, when any is.
bool FindBySerial(const std::vector<std::string>& serials, std::vector<AdapterInfo>& adapters, std::string& message) {
  std::vector<AdapterInfo> present;
  if (!FindAdapters({}, present, message)) return false;
  const SerialSelection selection = SelectBySerial(present, serials);
  message = SerialSelectionMessage(selection);
  adapters = selection.adapters;
  return selection.Ok();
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

// The adapters discovery lists, or the named ports that are there: a named port
// that isn't there is unplugged, as one discovery doesn't list; its open would
// only fail again at every look.
// With --serial, only the adapters of those serial numbers; one that is not
// plugged in yet is waited for, and two that share a serial number are both
// passed over, said once on stderr, until one of them goes.
class PresentAdapters : public AdapterList {
 public:
  PresentAdapters(const std::vector<std::string>& ports, const std::vector<std::string>& serials)
      : ports_(ports), serials_(serials) {}
  bool List(std::vector<AdapterInfo>& adapters, std::string& message) override {
    if (!FindAdapters(ports_, adapters, message)) return false;
    if (!ports_.empty()) std::erase_if(adapters, [](const AdapterInfo& a) { return !SerialPortPresent(a.path); });
    if (!serials_.empty()) Select(adapters);
    return true;
  }

 private:
  void Select(std::vector<AdapterInfo>& adapters) {
    std::vector<AdapterInfo> selected;
    std::string told;
    for (auto serial = serials_.begin(); serial != serials_.end(); ++serial) {
      if (std::any_of(serials_.begin(), serial, [&](const std::string& s) { return SameSerial(s, *serial); }))
        continue;  // given twice
      const SerialSelection one = SelectBySerial(adapters, {*serial});
      if (!one.shared.empty()) told += (told.empty() ? "" : "\n") + SerialSelectionMessage(one);
      if (one.Ok()) selected.insert(selected.end(), one.adapters.begin(), one.adapters.end());
    }
    if (!told.empty() && told != told_) std::fputs(PrintableLines(told).c_str(), stderr);
    told_ = told;
    adapters = std::move(selected);
  }

  const std::vector<std::string>& ports_;
  const std::vector<std::string>& serials_;
  std::string told_;  // the shared serial numbers said last
};

int RunWatch(const FleetFlashArgs& args, const LoadedFile& loaded, FleetView& view) {
  // Discovery that can't be asked says why ("Setup error") before the watch does.
  if (args.ports.empty()) {
    std::vector<AdapterInfo> present;
    std::string message;
    if (!FindAdapters(args.ports, present, message))
      return FailEarly(args.json, "flash", kOutcomeOpenFailed, message, kExitNoAdapter);
  }
  std::unique_ptr<PortMonitor> monitor = OpenPortMonitor(GUID_DEVINTERFACE_VIRTUAL_UART);
  if (!monitor) {
    return FailEarly(args.json, "flash", kOutcomeOpenFailed,
                     "mardiko-cli: --watch: this system can't watch for adapters", kExitNoAdapter);
  }
  PresentAdapters list(args.ports, args.serials);
  WatchOptions options;
  options.count = static_cast<std::size_t>(args.count);
  options.cancel = &g_interrupted;
  options.waitMs = kMonitorWaitMs;
  options.relistEvery = kRelistEvery;
  const WatchResult result = WatchAndFlash(loaded.image, *monitor, list, view, options);
  // Discovery that can't be asked at all would leave the watch waiting for nothing.
  if (result.end == WatchEnd::ListFailed)
    return FailEarly(args.json, "flash", kOutcomeOpenFailed, result.message, kExitNoAdapter);
  return view.Summarize("flash");
}

}  // namespace

int RunFleetFlash(const FleetFlashArgs& args) {
  const SignatureVerdict signature = CheckFirmwareSignature(args.signature, args.file);
  if (!signature.passed) {
    return FailEarly(args.json, "flash", kOutcomeSignatureRefused, signature.message, kExitLoadFailed);
  }
  LoadedFile loaded;
  if (!Load(args.file, loaded))
    return FailEarly(args.json, "flash", kOutcomeLoadFailed, loaded.message, kExitLoadFailed);

  UnitTrace trace = MakeUnitTrace(args.file, loaded.crc32);
  trace.operatorName = args.operatorName;
  trace.station = args.station;
  if (signature.checked) {
    trace.signatureChecked = true;
    trace.signatureKeyId = signature.keyId;
    trace.trustedComment = signature.trustedComment;
  }
  FleetLog log;
  if (!args.log.empty()) {
    if (const std::string error = log.Open(args.log); !error.empty()) {
      return FailEarly(args.json, "flash", kOutcomeWriteFailed, "mardiko-cli: log " + args.log + ": " + error,
                       kExitWriteFailed);
    }
    log.SetTrace(trace);
  }
  FleetView view(ModeFor(args.json), stdout, args.log.empty() ? nullptr : &log, trace, args.json && args.progress);
  // Ctrl-C asks the workers to stop between two pieces instead of killing the
  // process in the middle of one; a second Ctrl-C still ends it at once.
  const InterruptWatch interrupts(g_interrupted);
  if (args.watch) return RunWatch(args, loaded, view);

  std::vector<AdapterInfo> adapters;
  std::string message;
  if (!(args.serials.empty() ? FindAdapters(args.ports, adapters, message)
                             : FindBySerial(args.serials, adapters, message))) {
    return FailEarly(args.json, "flash", kOutcomeOpenFailed, message, kExitNoAdapter);
  }
  if (adapters.empty()) {
    return FailEarly(args.json, "flash", kOutcomeOpenFailed, std::string(kMsgCannotOpenPort), kExitNoAdapter);
  }
  for (const AdapterInfo& adapter : adapters) view.Row(adapter);
  // The ports stay held until the program ends, as after "Start".
  const FleetResult result = FlashFleet(loaded.image, adapters, view, &g_interrupted);
  return view.Summarize("flash");
}

int RunFleetVersion(const std::vector<std::string>& ports, const std::vector<std::string>& serials, bool json) {
  std::vector<AdapterInfo> adapters;
  std::string message;
  if (!(serials.empty() ? FindAdapters(ports, adapters, message) : FindBySerial(serials, adapters, message)))
    return FailEarly(json, "version", kOutcomeOpenFailed, message, kExitNoAdapter);
  if (adapters.empty()) {
    return FailEarly(json, "version", kOutcomeOpenFailed, std::string(kMsgCannotOpenPort), kExitNoAdapter);
  }

  struct Answer {
    VersionResult result;
    OpenError openError = OpenError::None;
    std::string message;
  };
  std::vector<Answer> answers(adapters.size());
  const auto ask = [&adapters, &answers](std::size_t i) {
    RecordingMessageBox box;
    DevicePort port(box);
    VersionOptions options;
    options.portPath = adapters[i].path;
    answers[i].result = QueryFirmwareVersion(port, box, options);
    answers[i].openError = port.LastOpenError();
    answers[i].message = box.Last();
  };
  {
    std::vector<std::jthread> workers;
    std::size_t started = 0;
    try {
      for (; started < adapters.size(); ++started) workers.emplace_back(ask, started);
    } catch (const std::system_error&) {
      // No thread to be had (a user's process limit): the rest one after another.
      for (std::size_t i = started; i < adapters.size(); ++i) ask(i);
    }
  }

  FleetSummary summary;
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    const Answer& a = answers[i];
    const bool ok = a.result.outcome == VersionOutcome::Success;
    const bool isBusy = a.result.outcome == VersionOutcome::OpenFailed && a.openError == OpenError::Busy;
    const int portCode = isBusy ? kExitOk : ExitCodeOf(a.result.outcome);
    const char* outcome = isBusy ? kOutcomeBusy : OutcomeName(a.result.outcome);
    summary.Add(ok       ? FleetSummary::Kind::Succeeded
                : isBusy ? FleetSummary::Kind::Busy
                         : FleetSummary::Kind::Failed,
                portCode, outcome);
    if (json) {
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
      PrintJson(object);
    } else {
      // Answers and busy ports are results; a port that could not be asked is a failure.
      std::FILE* stream = ok || isBusy ? stdout : stderr;
      std::fflush(stdout);
      std::fprintf(stream, "%s: %s\n", TextFor(stream, adapters[i].path).c_str(),
                   isBusy ? kBusyHeld : TextFor(stream, a.message).c_str());
      std::fflush(stream);
    }
  }
  if (json) PrintJson(summary.ToJson("version", adapters.size(), false));
  return summary.ExitCode();
}

}  // namespace mardiko
