/*
 * Converts answer points to text and back, both through the table kNames, so a name or chunk count
 * changed there changes both directions.
 */
#include "devsim/script.h"

#include <charconv>

#include "protocol.h"

namespace devsim {

namespace {

struct Name {
  std::string_view text;
  Point::Kind kind;
  int chunks;  // 0: no chunk number
};

constexpr Name kNames[] = {
    {"self-start", Point::Kind::SelfStartAck, 0},
    {"self-program", Point::Kind::SelfProgramAck, protocol::kSelfProgramChunks},
    {"closing", Point::Kind::ClosingByte, 0},
    {"image", Point::Kind::ImageAck, protocol::kImageChunks},
    {"final", Point::Kind::FinalAck, 0},
    {"kind", Point::Kind::KindReply, 0},
    {"version", Point::Kind::VersionReply, 0},
};

}  // namespace

std::string ToString(Point point) {
  for (const Name& name : kNames) {
    if (name.kind == point.kind) {
      std::string text(name.text);
      // Chunks count from 0, so the last image acknowledge is "image:255".
      if (name.chunks > 0) text += ":" + std::to_string(point.index);
      return text;
    }
  }
  return "?";
}

std::optional<Point> ParsePoint(std::string_view text) {
  const size_t colon = text.find(':');
  // Without a colon, find gives npos and substr keeps the whole text.
  const std::string_view base = text.substr(0, colon);
  for (const Name& name : kNames) {
    if (name.text != base) continue;
    if (name.chunks == 0) {
      // A point without chunks takes no number: "final:0" is rejected, not read as "final".
      if (colon != std::string_view::npos) return std::nullopt;
      return Point{name.kind, 0};
    }
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view digits = text.substr(colon + 1);
    int index = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    // The whole rest must be one number in range: "image:255" passes, while "image:", "image:5x",
    // "image:-1" and "image:256" fail.
    if (error != std::errc() || end != digits.data() + digits.size() || index < 0 || index >= name.chunks) {
      return std::nullopt;
    }
    return Point{name.kind, index};
  }
  return std::nullopt;
}

}  // namespace devsim
