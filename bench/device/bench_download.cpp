// Host time per stop-and-wait exchange of the download against the simulated
// adapter (no added latency), next to the floor: the same exchange on raw pty
// descriptors with nothing of ours in between. Also the whole "Start" job.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "device/device_port.h"
#include "device/download.h"
#include "devsim/pty_device.h"
#include "hexfile/firmware_image.h"
#include "platform/message_box.h"
#include "pty_floor.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

constexpr double kExchanges = 271;  // 1 self start, 14 self program, 256 image chunks

class SilentBox : public IMessageBox {
 public:
  void Show(std::string_view /*text*/) override {}
};

// Microseconds per bare exchange, measured once for the counters of the other benchmarks.
double FloorMicros() {
  static const double floor = [] {
    PtyEcho echo;
    for (int i = 0; i < 500; ++i) echo.Exchange();  // warm up
    constexpr int kRounds = 20000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
      if (!echo.Exchange()) throw std::runtime_error("pty echo failed");
    }
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / kRounds;
  }();
  return floor;
}

void BM_PtyExchangeFloor(benchmark::State& state) {
  PtyEcho echo;
  for (auto _ : state) {
    if (!echo.Exchange()) state.SkipWithError("pty echo failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PtyExchangeFloor)->Unit(benchmark::kMicrosecond);

// The three phases over a port that stays open; one iteration is one whole transfer.
void BM_TransferPhases(benchmark::State& state) {
  devsim::PtyDevice device;
  SilentBox box;
  DevicePort port(box);
  if (port.OpenPortPath(device.SlavePath()) != OpenError::None) {
    state.SkipWithError("cannot open the simulator's port");
    return;
  }
  std::vector<std::uint8_t> image(0x4000, 0xFF);
  const FirmwareImage firmware{0, 0x3FFF, image.data()};
  for (auto _ : state) {
    const bool ok = TransferImage(port.Port(), firmware, box) == DownloadOutcome::Success;
    if (!ok) {
      state.SkipWithError("transfer failed");
      break;
    }
  }
  state.counters["us_per_exchange"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kExchanges,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::OneK::kIs1000);
  state.counters["floor_us"] = FloorMicros();
}
BENCHMARK(BM_TransferPhases)->Unit(benchmark::kMillisecond)->UseRealTime();

// Paired: each iteration runs one whole transfer through our layers against the
// simulator and then 271 bare exchanges, so load on the machine hits both alike.
void BM_HostOverFloor(benchmark::State& state) {
  devsim::PtyDevice device;
  SilentBox box;
  DevicePort port(box);
  if (port.OpenPortPath(device.SlavePath()) != OpenError::None) {
    state.SkipWithError("cannot open the simulator's port");
    return;
  }
  PtyEcho echo;
  std::vector<std::uint8_t> image(0x4000, 0xFF);
  const FirmwareImage firmware{0, 0x3FFF, image.data()};
  using Clock = std::chrono::steady_clock;
  Clock::duration host{};
  Clock::duration floor{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const bool ok = TransferImage(port.Port(), firmware, box) == DownloadOutcome::Success;
    const auto t1 = Clock::now();
    for (int i = 0; i < static_cast<int>(kExchanges); ++i) echo.Exchange();
    const auto t2 = Clock::now();
    if (!ok) {
      state.SkipWithError("transfer failed");
      break;
    }
    host += t1 - t0;
    floor += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations()) * kExchanges;
  state.counters["host_us"] = std::chrono::duration<double, std::micro>(host).count() / n;
  state.counters["floor_us"] = std::chrono::duration<double, std::micro>(floor).count() / n;
  state.counters["ratio"] = std::chrono::duration<double>(host).count() / std::chrono::duration<double>(floor).count();
}
BENCHMARK(BM_HostOverFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The image phase's exchanges, as the download makes them: 256 pieces, each
// answered by one byte, then the closing acknowledge.
bool ImagePhase(SerialPort& port, const std::uint8_t* image) {
  std::uint8_t ack = 0xFF;
  for (std::size_t offset = 0; offset < 0x4000; offset += 64) {
    if (port.Write(image + offset, 64) != WriteStatus::Complete || port.Read(&ack, 1).status != ReadStatus::Complete ||
        ack != 0)
      return false;
  }
  return port.Read(&ack, 1).status == ReadStatus::Complete && ack == 0;
}

// Our layers alone: the image phase (256 exchanges and the final acknowledge)
// through DevicePort and the port layer against the same bare answerer as the
// floor, interleaved with 257 bare exchanges.
void BM_ImagePhaseOverFloor(benchmark::State& state) {
  PtyEcho device(true);
  SilentBox box;
  DevicePort port(box);
  if (port.OpenPortPath(device.SlavePath()) != OpenError::None) {
    state.SkipWithError("cannot open the answerer's port");
    return;
  }
  PtyEcho echo;
  std::vector<std::uint8_t> image(0x4000, 0xFF);
  using Clock = std::chrono::steady_clock;
  Clock::duration host{};
  Clock::duration floor{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const bool ok = ImagePhase(port.Port(), image.data());
    const auto t1 = Clock::now();
    for (int i = 0; i < 257; ++i) echo.Exchange();
    const auto t2 = Clock::now();
    if (!ok) {
      state.SkipWithError("image phase failed");
      break;
    }
    host += t1 - t0;
    floor += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations()) * 257;
  state.counters["host_us"] = std::chrono::duration<double, std::micro>(host).count() / n;
  state.counters["floor_us"] = std::chrono::duration<double, std::micro>(floor).count() / n;
  state.counters["ratio"] = std::chrono::duration<double>(host).count() / std::chrono::duration<double>(floor).count();
}
BENCHMARK(BM_ImagePhaseOverFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The whole job as "Start" runs it: load the file, open the port, transfer, release.
void BM_RunFirmwareDownload(benchmark::State& state) {
  const std::filesystem::path hex = std::filesystem::temp_directory_path() / "mardiko-bench-download.hex";
  {
    std::ofstream out(hex);
    out << ":0400000001020304F2\n:00000001FF\n";
  }
  devsim::PtyDevice device;
  DownloadOptions options;
  options.portPath = device.SlavePath();
  for (auto _ : state) {
    SilentBox box;
    DevicePort port(box);
    if (RunFirmwareDownload(hex.string(), port, box, options) != DownloadOutcome::Success) {
      state.SkipWithError("download failed");
      break;
    }
  }
  std::filesystem::remove(hex);
}
BENCHMARK(BM_RunFirmwareDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
