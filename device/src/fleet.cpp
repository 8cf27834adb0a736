#include "device/fleet.h"

#include <system_error>
#include <thread>
#include <utility>

#include "device/version_answer.h"
#include "device/version_query.h"
#include "hexfile/firmware_image.h"
#include "platform/message_box.h"

namespace mardiko {

// Keeps the messages of one adapter's operation; the report carries the last.
class HeldPort::Sink : public IMessageBox {
 public:
  void Show(std::string_view text) override { last.assign(text); }
  std::string last;
};

// port_ is given a reference to *sink_, so sink_ must be declared, and thus built, before port_.
HeldPort::HeldPort() : sink_(std::make_unique<Sink>()), port_(*sink_) {}

HeldPort::~HeldPort() = default;  // the port closes before its sink goes

IMessageBox& HeldPort::Box() {
  return *sink_;
}

const std::string& HeldPort::LastMessage() const {
  return sink_->last;
}

AdapterReport FlashAdapter(const FirmwareImage& image, const SerialDevice& adapter, std::size_t index,
                           IFleetObserver& observer, const std::atomic<bool>* cancel, std::unique_ptr<HeldPort>& held,
                           bool recordVersion) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  AdapterReport report;
  report.adapter = adapter;

  auto port = std::make_unique<HeldPort>();
  std::string claimMessage;
  if (recordVersion) {
    const VersionAnswer before = AskVersion(OpenPathOf(adapter));
    report.versionBefore = before.result;
    report.openError = before.openError;
    claimMessage = before.message;
  }
  if (report.openError == OpenError::None) {
    report.openError = port->Port().OpenAdapter(adapter);
    claimMessage = port->LastMessage();
  }
  if (report.openError != OpenError::None) {
    report.message = claimMessage;
    report.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    observer.Finished(index, report);
    return report;
  }
  observer.Claimed(index);

  TransferOptions options;
  options.cancel = cancel;
  options.cause = &report.cause;
  options.progress = [&](const DownloadProgress& progress) {
    report.bytesSent = progress.bytesSent;
    report.phase = progress.phase;
    observer.Progress(index, progress);
  };
  // A failed phase is the one after the last acknowledged piece.
  report.outcome = TransferImage(port->Port().Port(), image, port->Box(), options);
  if (const std::optional<DownloadPhase> failed = FailedPhase(report.outcome)) report.phase = *failed;
  report.message = port->LastMessage();
  report.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  held = std::move(port);
  observer.Finished(index, report);
  return report;
}

void AskVersion(AdapterReport& report, const std::optional<std::string>& portPath,
                const std::optional<std::string>& expected) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  report.kind = JobKind::Version;
  HeldPort port;
  VersionOptions options;
  options.portPath = portPath;
  report.version = QueryFirmwareVersion(port.Port(), port.Box(), options);
  report.cause = report.version.cause;
  report.openError = port.Port().LastOpenError();
  report.message = port.LastMessage();
  report.expected = expected;
  report.matched = Expect(report.version, expected);
  report.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

AdapterReport QueryAdapter(const SerialDevice& adapter, std::size_t index, IFleetObserver& observer,
                           const std::optional<std::string>& expected) {
  AdapterReport report;
  report.adapter = adapter;
  AskVersion(report, OpenPathOf(adapter), expected);
  observer.Finished(index, report);
  return report;
}

namespace {

// One worker per adapter, each taking the next adapter nobody has tried; where no
// more threads can be started, the calling thread serves the rest in turn.
template <typename Serve>
FleetResult ServeFleet(std::size_t count, const Serve& serve) {
  FleetResult result;
  result.reports.resize(count);
  std::vector<std::unique_ptr<HeldPort>> held(count);
  std::atomic<std::size_t> next{0};
  // Each index is taken once; its report and port slots belong to the taker alone.
  const auto serveNext = [&](bool oneClaim) {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
      result.reports[i] = serve(i, held[i]);
      // A lost claim moves on; a claimed adapter ends a worker.
      if (oneClaim && !result.reports[i].Busy()) break;
    }
  };
  {
    std::vector<std::jthread> workers;
    workers.reserve(count);
    bool threadsLeft = true;
    for (std::size_t w = 0; w < count && threadsLeft; ++w) {
      try {
        workers.emplace_back([&serveNext] { serveNext(true); });
      } catch (const std::system_error&) {
        threadsLeft = false;
      }
    }
    if (!threadsLeft) serveNext(false);
  }
  for (auto& port : held) {
    if (port) result.held.push_back(std::move(port));
  }
  return result;
}

}  // namespace

FleetResult FlashFleet(const FirmwareImage& image, const std::vector<SerialDevice>& adapters, IFleetObserver& observer,
                       const std::atomic<bool>* cancel, bool recordVersion) {
  return ServeFleet(adapters.size(), [&](std::size_t i, std::unique_ptr<HeldPort>& held) {
    return FlashAdapter(image, adapters[i], i, observer, cancel, held, recordVersion);
  });
}

FleetResult QueryFleet(const std::vector<SerialDevice>& adapters, IFleetObserver& observer,
                       const std::optional<std::string>& expected) {
  return ServeFleet(adapters.size(), [&](std::size_t i, std::unique_ptr<HeldPort>& /*held*/) {
    return QueryAdapter(adapters[i], i, observer, expected);
  });
}

}  // namespace mardiko
