/*
 * Loads a firmware file, works out its size and CRC-32s, prints them and can write the image bytes
 * out. The callback refuses the one combination where two outputs would share a stream, then
 * RunImage goes in order: load, measure, write if -o was given, report. The write comes before the
 * report because the report tells how many bytes went out and whether that failed. The return
 * value of RunImage becomes the exit code.
 */
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "console_box.h"
#include "device/firmware.h"
#include "hexfile/crc32.h"
#include "hexfile/firmware_image.h"
#include "json_output.h"
#include "outcomes.h"
#include "platform/os_services.h"
#include "signature_options.h"

namespace mardiko {

namespace {

struct ImageArgs {
  std::string file;
  // Empty means that nothing is written; "-" means standard output.
  std::string out;
  bool all = false;
  bool json = false;
  SignatureArgs signature;
};

std::string Hex32(std::uint32_t value) {
  // "0x", eight digits and the closing null make 11 characters, so 16 are enough for any value;
  // 0x3FFF becomes "0x00003FFF".
  char text[16];
  std::snprintf(text, sizeof text, "0x%08" PRIX32, value);
  return text;
}

// "-o -": the bytes go to standard output, and the summary to standard error.
bool ToStandardOutput(const ImageArgs& args) {
  return args.out == "-";
}

int RunImage(const ImageArgs& args) {
  ConsoleMessageBox box(args.json);  // with --json the message is in the object only
  LoadedFirmware firmware;
  const FirmwareVerdict verdict = firmware.Read(args.file, FirmwareChecksOf(args.signature), box);
  if (verdict != FirmwareVerdict::Loaded) {
    // Without --json nothing is printed here, as the box has already put the message on stderr. A
    // refused signature and a failed load share the exit code and differ in "outcome".
    if (args.json) {
      PrintJson(
          {{"command", "image"},
           {"outcome", verdict == FirmwareVerdict::SignatureRefused ? kOutcomeSignatureRefused : kOutcomeLoadFailed},
           {"ok", false},
           {"file", JsonText(args.file)},
           {"error", JsonText(firmware.Message())},
           {"exitCode", kExitLoadFailed}});
    }
    return kExitLoadFailed;
  }
  const FirmwareImage& image = firmware.Image();
  // lastAddress is itself part of the image, so a last address of 0x0FFF means 4096 bytes. It is
  // widened first so that the addition is done in size_t.
  const std::size_t imageSize = std::size_t{image.lastAddress} + 1;
  const std::uint32_t downloadCrc = firmware.DownloadCrc32();
  const std::uint32_t imageCrc = Crc32(image.buffer, imageSize);

  std::size_t written = 0;
  std::string writeError;
  if (!args.out.empty()) {
    // Without --all the size is fixed, whatever the image's own: with a last address of 0x0FFF, -o
    // alone writes kDownloadRegionSize bytes, and with --all 4096.
    const std::size_t size = args.all ? imageSize : kDownloadRegionSize;
    writeError = ToStandardOutput(args) ? WriteStandardOutput(image.buffer, size)
                                        : ReplaceFileAtomically(args.out, image.buffer, size);
    // Stays 0 after a failed write, which also keeps the "written:" line out of the summary.
    if (writeError.empty()) written = size;
  }
  // An empty writeError stands both for a good write and for no write asked; either ends with
  // kExitOk.
  const int code = writeError.empty() ? static_cast<int>(kExitOk) : kExitWriteFailed;
  const std::string writeMessage =
      (ToStandardOutput(args) ? std::string("cannot write to standard output") : "cannot write " + args.out) + ": " +
      writeError;

  if (args.json) {
    // "ok" and "error" stay beside "outcome" for the scripts that read them.
    Json object = {{"command", "image"},
                   {"outcome", writeError.empty() ? kOutcomeSuccess : kOutcomeWriteFailed},
                   {"ok", writeError.empty()},
                   {"file", JsonText(args.file)},
                   {"startAddress", image.startAddress},
                   {"lastAddress", image.lastAddress},
                   {"imageSize", imageSize},
                   {"downloadCrc32", Hex32(downloadCrc)},
                   {"imageCrc32", Hex32(imageCrc)},
                   {"output", args.out.empty() ? Json(nullptr) : JsonText(args.out)},
                   {"bytesWritten", written},
                   {"error", writeError.empty() ? Json(nullptr) : JsonText(writeMessage)},
                   {"exitCode", code}};
    // These two keys are absent, not null, when no signature was checked.
    if (firmware.SignatureChecked()) {
      object["signatureKeyId"] = firmware.SignatureKeyId();
      object["trustedComment"] = JsonText(firmware.TrustedComment());
    }
    PrintJson(object);
  } else {
    // With "-o -" standard output already carries the image bytes, and a line of text there would
    // corrupt them.
    std::FILE* summary = ToStandardOutput(args) ? stderr : stdout;
    std::fprintf(summary, "file:            %s\n", args.file.c_str());
    std::fprintf(summary, "lastAddress:     %s\n", Hex32(image.lastAddress).c_str());
    std::fprintf(summary, "image size:      %zu bytes\n", imageSize);
    std::fprintf(summary, "CRC-32 download: %s (0x0000-0x3FFF, what the adapter receives)\n",
                 Hex32(downloadCrc).c_str());
    std::fprintf(summary, "CRC-32 image:    %s\n", Hex32(imageCrc).c_str());
    if (firmware.SignatureChecked()) {
      std::fprintf(summary, "signature:       good, key %s (%s)\n", firmware.SignatureKeyId().c_str(),
                   firmware.TrustedComment().c_str());
    }
    if (written > 0) {
      std::fprintf(summary, "written:         %s (%zu bytes)\n",
                   ToStandardOutput(args) ? "standard output" : args.out.c_str(), written);
    }
  }
  // Comes after the summary, which is printed even if the write failed, since size and CRCs depend
  // on the loaded image alone.
  if (!writeError.empty() && !args.json) std::fprintf(stderr, "%s\n", writeMessage.c_str());
  return code;
}

}  // namespace

void AddImageCommand(CLI::App& app, int& exitCode) {
  auto args = std::make_shared<ImageArgs>();
  CLI::App* cmd = app.add_subcommand(
      "image",
      "Loads a firmware file (Intel HEX or S-record) as the adapter would receive it and prints its\n"
      "last address, size and CRC-32s; -o writes the 16 KB download region (--all: the whole image).\n" +
          ExitCodesHelp({{kExitOk},
                         {kExitLoadFailed},
                         {kExitWriteFailed, "the output could not be written"},
                         {kExitUsage},
                         {kExitInternal}}));
  cmd->add_option("FILE", args->file, "Intel HEX or S-record firmware file")->required();
  CLI::Option* out = cmd->add_option("-o,--output", args->out,
                                     "write the image bytes to this file (replaced atomically); - for standard output");
  cmd->add_flag("--all", args->all, "with -o: write the whole image, not only the first 16 KB")->needs(out);
  cmd->add_flag("--json", args->json, "print one JSON object with the summary");
  AddSignatureOptions(*cmd, args->signature);
  // Throwing here ends the command before the file is read or a byte is written.
  cmd->callback([args, &exitCode] {
    // Both would go to standard output, and neither could be read back.
    if (args->json && ToStandardOutput(*args)) {
      throw CLI::ValidationError("--json", "the JSON object and the image bytes of -o - can't share standard output");
    }
    exitCode = RunImage(*args);
  });
}

}  // namespace mardiko
