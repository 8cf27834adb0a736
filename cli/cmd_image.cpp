#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "console_box.h"
#include "hexfile/crc32.h"
#include "hexfile/firmware_image.h"
#include "json.h"
#include "platform/os_services.h"

namespace {

// What the adapter receives: the first 16 KB of the image.
constexpr std::size_t kDownloadRegionSize = 0x4000;

struct ImageArgs {
  std::string file;
  std::string out;
  bool all = false;
  bool json = false;
};

std::string Hex32(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08" PRIX32, value);
  return text;
}

int RunImage(const ImageArgs& args) {
  ConsoleMessageBox box;
  FirmwareImage image;
  if (LoadHexImage(args.file, image, box) != 0) {
    if (args.json) {
      JsonObject json;
      json.Add("command", "image").Add("ok", false).Add("file", args.file).Add("error", box.Last());
      json.Add("exitCode", static_cast<int>(kExitLoadFailed));
      std::printf("%s\n", json.Str().c_str());
    }
    return kExitLoadFailed;
  }
  const ImageBufferGuard guard(image);
  const std::size_t imageSize = std::size_t{image.lastAddress} + 1;
  const std::uint32_t downloadCrc = Crc32(image.buffer, kDownloadRegionSize);
  const std::uint32_t imageCrc = Crc32(image.buffer, imageSize);

  std::size_t written = 0;
  std::string writeError;
  if (!args.out.empty()) {
    const std::size_t size = args.all ? imageSize : kDownloadRegionSize;
    writeError = ReplaceFileAtomically(args.out, image.buffer, size);
    if (writeError.empty()) written = size;
  }
  const int code = writeError.empty() ? static_cast<int>(kExitOk) : kExitWriteFailed;
  const std::string writeMessage = "cannot write " + args.out + ": " + writeError;

  if (args.json) {
    JsonObject json;
    json.Add("command", "image").Add("ok", writeError.empty()).Add("file", args.file);
    json.Add("startAddress", image.startAddress).Add("lastAddress", image.lastAddress);
    json.Add("imageSize", static_cast<std::int64_t>(imageSize));
    json.Add("downloadCrc32", Hex32(downloadCrc)).Add("imageCrc32", Hex32(imageCrc));
    if (args.out.empty()) {
      json.AddNull("output");
    } else {
      json.Add("output", args.out);
    }
    json.Add("bytesWritten", static_cast<std::int64_t>(written));
    if (writeError.empty()) {
      json.AddNull("error");
    } else {
      json.Add("error", writeMessage);
    }
    json.Add("exitCode", code);
    std::printf("%s\n", json.Str().c_str());
  } else {
    std::printf("file:            %s\n", args.file.c_str());
    std::printf("lastAddress:     %s\n", Hex32(image.lastAddress).c_str());
    std::printf("image size:      %zu bytes\n", imageSize);
    std::printf("CRC-32 download: %s (0x0000-0x3FFF, what the adapter receives)\n", Hex32(downloadCrc).c_str());
    std::printf("CRC-32 image:    %s\n", Hex32(imageCrc).c_str());
    if (written > 0) std::printf("written:         %s (%zu bytes)\n", args.out.c_str(), written);
  }
  if (!writeError.empty()) std::fprintf(stderr, "%s\n", writeMessage.c_str());
  return code;
}

}  // namespace

void AddImageCommand(CLI::App& app, int& exitCode) {
  auto args = std::make_shared<ImageArgs>();
  CLI::App* cmd = app.add_subcommand(
      "image",
      "Loads a firmware file (Intel HEX or S-record) as the adapter would receive it and prints its\n"
      "last address, size and CRC-32s; -o writes the 16 KB download region (--all: the whole image).\n"
      "Exit codes: 0 success; 1 the file could not be loaded; 4 the output could not be written;\n"
      "64 bad usage.");
  cmd->add_option("FILE", args->file, "Intel HEX or S-record firmware file")->required();
  CLI::Option* out =
      cmd->add_option("-o,--output", args->out, "write the image bytes to this file (replaced atomically)");
  cmd->add_flag("--all", args->all, "with -o: write the whole image, not only the first 16 KB")->needs(out);
  cmd->add_flag("--json", args->json, "print one JSON object with the summary");
  cmd->callback([args, &exitCode] { exitCode = RunImage(*args); });
}
