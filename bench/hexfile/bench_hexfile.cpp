// LoadHexImage on the example firmware and on generated files: images of 16 KB,
// 1 MiB, 16 MiB and 32 MiB as Intel HEX (the last about 94 MB with CR LF line
// ends), and of 32 MiB as S-records. Files are written once to the temporary
// folder and read from the page cache. The C library's heap is held to the
// state of a fresh process, which is where the command line loads its one file.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <string>
#include <vector>

#include "hexfile/firmware_image.h"
#include "platform/message_box.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

class SilentBox : public IMessageBox {
 public:
  void Show(std::string_view text) override { last = text; }
  std::string last;
};

std::vector<std::uint8_t> Image(std::size_t size) {
  std::vector<std::uint8_t> image(size);
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (auto& byte : image) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return image;
}

void Put(std::string& line, unsigned value, unsigned& sum) {
  static const char* const kDigits = "0123456789ABCDEF";
  line += kDigits[(value >> 4) & 0xF];
  line += kDigits[value & 0xF];
  sum += value;
}

// Intel HEX as linkers write it: 16 data bytes a record, a type 4 record at
// every 64 KB, CR LF line ends.
std::string IntelHex(const std::vector<std::uint8_t>& image) {
  std::string text;
  text.reserve(image.size() * 45 / 16 + 64);
  for (std::size_t at = 0; at < image.size(); at += 16) {
    unsigned sum = 0;
    if (at % 0x10000 == 0) {
      text += ':';
      Put(text, 2, sum);
      Put(text, 0, sum);
      Put(text, 0, sum);
      Put(text, 4, sum);
      Put(text, static_cast<unsigned>(at >> 24), sum);
      Put(text, static_cast<unsigned>(at >> 16) & 0xFF, sum);
      unsigned ignored = 0;
      Put(text, (0x100 - (sum & 0xFF)) & 0xFF, ignored);
      text += "\r\n";
      sum = 0;
    }
    text += ':';
    Put(text, 16, sum);
    Put(text, static_cast<unsigned>(at >> 8) & 0xFF, sum);
    Put(text, static_cast<unsigned>(at) & 0xFF, sum);
    Put(text, 0, sum);
    for (std::size_t i = 0; i < 16; ++i) Put(text, image[at + i], sum);
    unsigned ignored = 0;
    Put(text, (0x100 - (sum & 0xFF)) & 0xFF, ignored);
    text += "\r\n";
  }
  text += ":00000001FF\r\n";
  return text;
}

// S3 records of 32 data bytes, LF line ends, an S7 end record.
std::string SRecords(const std::vector<std::uint8_t>& image) {
  std::string text = "S00600004844521B\n";
  text.reserve(image.size() * 79 / 32 + 64);
  for (std::size_t at = 0; at < image.size(); at += 32) {
    unsigned sum = 0;
    text += "S3";
    Put(text, 4 + 32 + 1, sum);
    for (int shift = 24; shift >= 0; shift -= 8) Put(text, static_cast<unsigned>(at >> shift) & 0xFF, sum);
    for (std::size_t i = 0; i < 32; ++i) Put(text, image[at + i], sum);
    unsigned ignored = 0;
    Put(text, ~sum & 0xFF, ignored);
    text += '\n';
  }
  text += "S70500000000FA\n";
  return text;
}

// In memory (tmpfs) where there is one, so that no load waits on the write-back
// of the files just written.
std::filesystem::path ScratchFolder() {
  std::error_code error;
  if (std::filesystem::is_directory("/dev/shm", error)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

// One file per kind and size, written on first use and removed at exit.
const std::string& File(bool srecord, std::size_t imageSize) {
  struct Files {
    ~Files() {
      std::error_code error;
      for (const auto& entry : paths) std::filesystem::remove(entry.second, error);
    }
    std::map<std::pair<bool, std::size_t>, std::string> paths;
  };
  static Files files;
  auto& path = files.paths[{srecord, imageSize}];
  if (path.empty()) {
    path = (ScratchFolder() / ("mardiko-bench-" + std::to_string(imageSize) + (srecord ? ".s37" : ".hex"))).string();
    const std::vector<std::uint8_t> image = Image(imageSize);
    const std::string text = srecord ? SRecords(image) : IntelHex(image);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size()) std::abort();
    std::fclose(out);
  }
  return path;
}

void Load(benchmark::State& state, const std::string& path) {
  const auto fileSize = static_cast<std::int64_t>(std::filesystem::file_size(path));
  SilentBox box;
  for (auto _ : state) {
    FirmwareImage image;
    if (LoadHexImage(path, image, box) != 0) {
      state.SkipWithError(box.last.c_str());
      break;
    }
    benchmark::DoNotOptimize(image.buffer);
    ReleaseImageBuffer(image);
  }
  state.SetBytesProcessed(state.iterations() * fileSize);
  state.counters["file_MB"] = static_cast<double>(fileSize) / 1e6;
}

void BM_LoadExample(benchmark::State& state) {
  Load(state, MARDIKO_EXAMPLE_FIRMWARE);
}
void BM_LoadIntelHex(benchmark::State& state) {
  Load(state, File(false, static_cast<std::size_t>(state.range(0))));
}
void BM_LoadSRecords(benchmark::State& state) {
  Load(state, File(true, static_cast<std::size_t>(state.range(0))));
}

BENCHMARK(BM_LoadExample)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadIntelHex)->Arg(0x4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadIntelHex)->Arg(1 << 20)->Arg(16 << 20)->Arg(32 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSRecords)->Arg(32 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // Left alone, glibc raises its mapping threshold to the largest block freed so
  // far: a load after a larger one would then grow its image on the heap,
  // copying, and the figures would depend on the order of the cases.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
