#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "console_box.h"
#include "device/device_port.h"
#include "device/download.h"
#include "json.h"
#include "platform/os_services.h"

namespace {

const char* PhaseName(DownloadPhase phase) {
  switch (phase) {
    case DownloadPhase::SelfStart:
      return "self start";
    case DownloadPhase::SelfProgram:
      return "self program";
    case DownloadPhase::ImageData:
      return "image data";
  }
  return "";
}

const char* OutcomeName(DownloadOutcome outcome) {
  switch (outcome) {
    case DownloadOutcome::LoadFailed:
      return "load_failed";
    case DownloadOutcome::OpenFailed:
      return "open_failed";
    case DownloadOutcome::SelfStartFailed:
    case DownloadOutcome::SelfProgramFailed:
    case DownloadOutcome::ImageDataFailed:
      return "transfer_failed";
    case DownloadOutcome::Success:
      return "success";
    case DownloadOutcome::Interrupted:
      return "interrupted";
  }
  return "";
}

const char* FailedPhase(DownloadOutcome outcome) {
  switch (outcome) {
    case DownloadOutcome::SelfStartFailed:
      return "self_start";
    case DownloadOutcome::SelfProgramFailed:
      return "self_program";
    case DownloadOutcome::ImageDataFailed:
      return "image_data";
    default:
      return nullptr;
  }
}

int ExitCodeOf(DownloadOutcome outcome) {
  switch (outcome) {
    case DownloadOutcome::Success:
      return kExitOk;
    case DownloadOutcome::LoadFailed:
      return kExitLoadFailed;
    case DownloadOutcome::OpenFailed:
      return kExitNoAdapter;
    default:
      return kExitDeviceFailed;
  }
}

// One line on stderr, redrawn in place; only when the percentage or phase moves.
class ProgressBar {
 public:
  void Update(const DownloadProgress& p) {
    const int percent = static_cast<int>(p.bytesSent * 100 / kDownloadTotalBytes);
    if (percent == lastPercent_ && p.phase == lastPhase_) return;
    lastPercent_ = percent;
    lastPhase_ = p.phase;
    constexpr int kWidth = 30;
    const int filled = percent * kWidth / 100;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::fprintf(stderr, "\r%-12s [%.*s%*s] %5zu/%zu bytes %3d%% %5.1fs", PhaseName(p.phase), filled,
                 "##############################", kWidth - filled, "", p.bytesSent, kDownloadTotalBytes, percent,
                 elapsed);
    std::fflush(stderr);
    drawn_ = true;
  }
  void Finish() const {
    if (drawn_) std::fputc('\n', stderr);
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  int lastPercent_ = -1;
  std::optional<DownloadPhase> lastPhase_;
  bool drawn_ = false;
};

struct FlashArgs {
  std::string file;
  std::string port;
  bool portGiven = false;  // --port was given, even as an empty path
  bool quiet = false;
  bool json = false;
};

int RunFlash(const FlashArgs& args) {
  RecordingMessageBox box;
  DownloadOptions options;
  if (args.portGiven) options.portPath = args.port;

  ProgressBar bar;
  if (!args.quiet && IsTerminal(stderr)) {
    options.progress = [&bar](const DownloadProgress& p) { bar.Update(p); };
  }
  std::size_t bytesSent = 0;
  if (args.json) {
    auto draw = options.progress;
    options.progress = [draw, &bytesSent](const DownloadProgress& p) {
      bytesSent = p.bytesSent;
      if (draw) draw(p);
    };
  }

  DevicePort port(box);
  const DownloadOutcome outcome = RunFirmwareDownload(args.file, port, box, options);
  bar.Finish();

  const int code = ExitCodeOf(outcome);
  const std::string message = box.Last();
  if (args.json) {
    JsonObject json;
    json.Add("command", "flash").Add("outcome", OutcomeName(outcome));
    if (const char* phase = FailedPhase(outcome)) {
      json.Add("phase", phase);
    } else {
      json.AddNull("phase");
    }
    json.Add("file", args.file);
    if (options.portPath) {
      json.Add("port", *options.portPath);
    } else {
      json.AddNull("port");
    }
    json.Add("bytesSent", static_cast<std::int64_t>(bytesSent)).Add("message", message).Add("exitCode", code);
    std::printf("%s\n", json.Str().c_str());
  } else {
    std::fprintf(outcome == DownloadOutcome::Success ? stdout : stderr, "%s\n", message.c_str());
  }
  return code;
}

}  // namespace

void AddFlashCommand(CLI::App& app, int& exitCode) {
  auto args = std::make_shared<FlashArgs>();
  CLI::App* cmd = app.add_subcommand(
      "flash",
      "Writes the first 16 KB of a firmware file (Intel HEX or S-record) to the adapter.\n"
      "Exit codes: 0 success; 1 the file could not be loaded; 2 no adapter, or the port could not be\n"
      "opened; 3 the transfer failed; 64 bad usage.");
  cmd->add_option("FILE", args->file, "Intel HEX or S-record firmware file")->required();
  CLI::Option* portOption =
      cmd->add_option("--port", args->port, "open this serial port instead of finding the adapter");
  cmd->add_flag("--quiet", args->quiet, "no progress bar");
  cmd->add_flag("--json", args->json, "print one JSON object with the outcome instead of the message");
  cmd->callback([args, portOption, &exitCode] {
    args->portGiven = portOption->count() > 0;
    exitCode = RunFlash(*args);
  });
}
