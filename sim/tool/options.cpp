#include "options.h"

#include <cstdlib>
#include <optional>
#include <string_view>

namespace devsim_tool {

namespace {

// The ranges repeat the chunk counts 14 and 256 of the protocol constants and must change with
// them.
const char* const kPointHelp =
    "POINT is self-start, self-program:N (N 0..13), closing, image:N (N 0..255), final, kind or version";

// 0..limit, decimal or 0x-prefixed hexadecimal.
std::optional<long long> Number(std::string_view text, long long limit) {
  // Without this check an empty text would pass as 0: strtoll converts nothing and leaves end at
  // the start, which is also the end of the text.
  if (text.empty()) return std::nullopt;
  // strtoll needs a terminating zero, which a string_view into a longer text does not give.
  const std::string copy(text);
  char* end = nullptr;
  // Base 0 takes the base from the prefix: "0x1F" is 31, and a leading 0 means octal, so "010" is
  // 8.
  const long long value = std::strtoll(copy.c_str(), &end, 0);
  // Trailing characters leave end short of the text's end. A number too large for long long comes
  // back as the largest one, which the limit then rejects.
  if (end != copy.c_str() + copy.size() || value < 0 || value > limit) return std::nullopt;
  return value;
}

// Turns a failed parse into an error that names the option, so callers get a valid point or an
// exception.
devsim::Point PointOf(const std::string& option, std::string_view text) {
  const auto point = devsim::ParsePoint(text);
  if (!point) throw CLI::ValidationError(option, "unknown answer point '" + std::string(text) + "'; " + kPointHelp);
  return *point;
}

// "POINT" or "POINT=VALUE".
std::pair<devsim::Point, std::optional<long long>> PointWithValue(const std::string& option, const std::string& text,
                                                                  long long limit) {
  // No point name contains '=', so the first one splits the text: "image:5=0x02" gives chunk 5 and
  // the value 2.
  const size_t equals = text.find('=');
  const devsim::Point point = PointOf(option, std::string_view(text).substr(0, equals));
  // A missing value is not an error here; the caller decides whether it has a default or must
  // refuse.
  if (equals == std::string::npos) return {point, std::nullopt};
  const auto value = Number(std::string_view(text).substr(equals + 1), limit);
  if (!value) throw CLI::ValidationError(option, "bad value in '" + text + "'");
  return {point, value};
}

}  // namespace

void AddOptions(CLI::App& app, Options& options) {
  devsim::Config& config = options.config;
  app.description(
      "Plays the firmware-update adapter on a pseudo-terminal. Prints the slave path on stdout, then "
      "one summary line per session on stderr.\n" +
      std::string(kPointHelp) + ".");
  app.add_flag("--once", options.once,
               "Handle one session, then exit: 0 when it completed without protocol violations, 1 otherwise");
  app.add_option("--link", options.link,
                 "Make a symbolic link to the slave at this path (removed at exit; an existing file that is "
                 "not a symbolic link is not replaced)");
  app.add_option("--save-image", options.saveImage,
                 "Save the 16384 image bytes of each download that received them all to this file (atomically)");
  app.add_option("--kind", config.kind, "Kind code of the kind reply")
      ->check(CLI::Range(0, 255))
      ->capture_default_str();
  app.add_option("--sub-kind", config.subKind, "Sub-kind written over byte 25 of the version reply (-1: none)")
      ->check(CLI::Range(-1, 255))
      ->capture_default_str();
  app.add_option("--fw-version", config.version, "Version text of the version reply (up to 48 bytes are sent)")
      ->capture_default_str();
  app.add_option("--fw-version-after", config.versionAfterDownload,
                 "Version text answered after a completed download (the new firmware's; may equal --fw-version). "
                 "Without it the text stays as it was, as when a download did not take");
  app.add_option("--kind-byte3", options.kindByte3, "Byte 3 of the kind reply when it should differ from the kind")
      ->check(CLI::Range(0, 255));
  app.add_option("--closing-byte", options.closingByte, "Byte sent after the last self program acknowledge, or 'none'")
      ->capture_default_str();
  app.add_option("--final-ack", options.finalAck, "Value of the final acknowledge")->capture_default_str();
  app.add_option("--latency", config.latencyMs, "Milliseconds waited before every answer")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--hold", config.holdMs,
                 "Milliseconds each acknowledge is held back; a byte arriving meanwhile is a violation")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--grace", config.stopGraceMs, "Milliseconds to listen on after an answer that must stop the host")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  app.add_option("--refuse", options.refuse, "Refuse at POINT with VALUE (default 0x01): POINT[=VALUE]");
  app.add_option("--silence", options.silence, "Send nothing at POINT");
  app.add_option("--garbage", options.garbage, "Send random bytes at POINT");
  app.add_option("--short", options.shortAnswers, "Send only N bytes of the answer at POINT: POINT=N");
  app.add_option("--slow", options.slow, "Wait MS milliseconds before the answer at POINT: POINT=MS");
  app.add_option("--hang-up", options.hangUp, "Hang up instead of answering at POINT");
  app.add_option("--hang-up-after", options.hangUpAfter, "Hang up once N bytes have been received")
      ->check(CLI::PositiveNumber);
  app.add_option("--seed", config.seed, "Seed of the random bytes of --garbage")->capture_default_str();
}

void Finish(Options& options) {
  devsim::Config& config = options.config;
  if (options.closingByte == "none") {
    // With no closing byte the session sends nothing at that point and goes on to the image.
    config.closingByte.reset();
  } else {
    const auto value = Number(options.closingByte, 255);
    if (!value) throw CLI::ValidationError("--closing-byte", "a byte 0..255 or 'none'");
    config.closingByte = static_cast<uint8_t>(*value);
  }
  const auto finalAck = Number(options.finalAck, 255);
  if (!finalAck) throw CLI::ValidationError("--final-ack", "a byte 0..255");
  config.finalAck = static_cast<uint8_t>(*finalAck);
  // When left out, the session repeats the kind in byte 3.
  if (options.kindByte3 >= 0) config.kindByte3 = static_cast<uint8_t>(options.kindByte3);
  if (options.hangUpAfter > 0) config.hangUpAfterBytes = static_cast<size_t>(options.hangUpAfter);

  // Assignment replaces an earlier fault at the same point, and the loops below run in a fixed
  // order, whatever the order on the command line: --refuse final with --slow final=500 leaves
  // only the slow answer.
  auto put = [&config](devsim::Point point, devsim::Fault fault) { config.faults[point] = fault; };
  for (const std::string& text : options.refuse) {
    const auto [point, value] = PointWithValue("--refuse", text, 255);
    devsim::Fault fault{devsim::Reply::Refuse};
    // At an acknowledge that normally sends 0x00, a value of 0 changes nothing. At the kind reply,
    // which is longer than one byte, the session sends random bytes and the value is not used.
    fault.refuseValue = static_cast<uint8_t>(value.value_or(0x01));
    put(point, fault);
  }
  for (const std::string& text : options.silence) put(PointOf("--silence", text), {devsim::Reply::Silence});
  for (const std::string& text : options.garbage) put(PointOf("--garbage", text), {devsim::Reply::Garbage});
  for (const std::string& text : options.hangUp) put(PointOf("--hang-up", text), {devsim::Reply::HangUp});
  for (const std::string& text : options.shortAnswers) {
    // 52 is the size of the version reply. An N at or above the answer's own length leaves it
    // whole, so image:0=1 has no effect, while N = 0 sends nothing.
    const auto [point, value] = PointWithValue("--short", text, 52);
    if (!value) throw CLI::ValidationError("--short", "needs POINT=N");
    devsim::Fault fault{devsim::Reply::Short};
    fault.shortBytes = static_cast<size_t>(*value);
    put(point, fault);
  }
  for (const std::string& text : options.slow) {
    // The limit is ten minutes, which also keeps the cast to int below in range. The wait comes on
    // top of --latency and --hold.
    const auto [point, value] = PointWithValue("--slow", text, 600000);
    if (!value) throw CLI::ValidationError("--slow", "needs POINT=MS");
    devsim::Fault fault{devsim::Reply::Slow};
    fault.latencyMs = static_cast<int>(*value);
    put(point, fault);
  }
}

}  // namespace devsim_tool
