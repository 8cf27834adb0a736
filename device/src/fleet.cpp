#include "device/fleet.h"

#include <system_error>
#include <thread>
#include <utility>

#include "hexfile/firmware_image.h"
#include "platform/message_box.h"

namespace mardiko {

// Keeps the messages of one adapter's operation; the report carries the last.
class HeldPort::Sink : public IMessageBox {
 public:
  void Show(std::string_view text) override { last.assign(text); }
  std::string last;
};

HeldPort::HeldPort() : sink_(std::make_unique<Sink>()), port_(*sink_) {}

HeldPort::~HeldPort() = default;  // the port closes before its sink goes

IMessageBox& HeldPort::Box() {
  return *sink_;
}

const std::string& HeldPort::LastMessage() const {
  return sink_->last;
}

AdapterReport FlashAdapter(const FirmwareImage& image, const AdapterInfo& adapter, std::size_t index,
                           IFleetObserver& observer, const std::atomic<bool>* cancel, std::unique_ptr<HeldPort>& held,
                           bool recordVersion) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  AdapterReport report;
  report.adapter = adapter;

  auto port = std::make_unique<HeldPort>();
  if (recordVersion) {
    report.versionBefore = AskVersion(adapter.path);
    report.openError = report.versionBefore->openError;
  }
  if (report.openError == OpenError::None) report.openError = port->Port().OpenPortPath(adapter.path);
  if (report.openError != OpenError::None) {
    report.message = report.versionBefore && report.versionBefore->openError != OpenError::None
                         ? report.versionBefore->message
                         : port->LastMessage();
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
  switch (report.outcome) {
    case DownloadOutcome::SelfStartFailed:
      report.phase = DownloadPhase::SelfStart;
      break;
    case DownloadOutcome::SelfProgramFailed:
      report.phase = DownloadPhase::SelfProgram;
      break;
    case DownloadOutcome::ImageDataFailed:
      report.phase = DownloadPhase::ImageData;
      break;
    default:
      break;
  }
  report.message = port->LastMessage();
  report.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  held = std::move(port);
  observer.Finished(index, report);
  return report;
}

FleetResult FlashFleet(const FirmwareImage& image, const std::vector<AdapterInfo>& adapters, IFleetObserver& observer,
                       const std::atomic<bool>* cancel, bool recordVersion) {
  FleetResult result;
  result.reports.resize(adapters.size());
  std::vector<std::unique_ptr<HeldPort>> held(adapters.size());
  std::atomic<std::size_t> next{0};
  // Each index is taken once; its report and port slots belong to the taker alone.
  const auto flashNext = [&](bool oneClaim) {
    for (std::size_t i = next.fetch_add(1); i < adapters.size(); i = next.fetch_add(1)) {
      result.reports[i] = FlashAdapter(image, adapters[i], i, observer, cancel, held[i], recordVersion);
      // A lost claim moves on; a claimed adapter ends a worker.
      if (oneClaim && !result.reports[i].Busy()) break;
    }
  };
  {
    std::vector<std::jthread> workers;
    workers.reserve(adapters.size());
    bool threadsLeft = true;
    for (std::size_t w = 0; w < adapters.size() && threadsLeft; ++w) {
      try {
        workers.emplace_back([&flashNext] { flashNext(true); });
      } catch (const std::system_error&) {
        threadsLeft = false;
      }
    }
    if (!threadsLeft) flashNext(false);
  }
  for (auto& port : held) {
    if (port) result.held.push_back(std::move(port));
  }
  return result;
}

}  // namespace mardiko
