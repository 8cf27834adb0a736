// What the simulated adapter answers: the answer points of a session and the faults a test can put
// on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {

// One place where the device answers, in the order a session reaches them:
// download: SelfStartAck, SelfProgramAck 0..13, ClosingByte, ImageAck 0..255, FinalAck;
// version query: KindReply, VersionReply.
struct Point {
  enum class Kind { SelfStartAck, SelfProgramAck, ClosingByte, ImageAck, FinalAck, KindReply, VersionReply };
  Kind kind = Kind::SelfStartAck;
  int index = 0;  // chunk number for SelfProgramAck and ImageAck, 0 otherwise

  static Point SelfStartAck() { return {Kind::SelfStartAck, 0}; }
  static Point SelfProgramAck(int chunk) { return {Kind::SelfProgramAck, chunk}; }
  static Point ClosingByte() { return {Kind::ClosingByte, 0}; }
  static Point ImageAck(int chunk) { return {Kind::ImageAck, chunk}; }
  static Point FinalAck() { return {Kind::FinalAck, 0}; }
  static Point KindReply() { return {Kind::KindReply, 0}; }
  static Point VersionReply() { return {Kind::VersionReply, 0}; }

  friend bool operator==(const Point& a, const Point& b) { return a.kind == b.kind && a.index == b.index; }
  friend bool operator<(const Point& a, const Point& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.index < b.index;
  }
};

// Names used on the command line and in summaries: "self-start", "self-program:N", "closing",
// "image:N", "final", "kind", "version".
std::string ToString(Point point);
// nullopt for an unknown name or a chunk number out of range (0..13, 0..255).
std::optional<Point> ParsePoint(std::string_view text);

enum class Reply {
  Normal,   // the answer the configuration gives
  Refuse,   // one-byte answers: refuseValue instead; kind and version replies: as Garbage
  Silence,  // nothing; the device keeps listening (the host's read times out)
  Garbage,  // random bytes: a non-zero acknowledge, a kind reply whose bytes 2 and 3 differ,
            // 52 random bytes of version reply, any closing byte
  Short,    // only the first shortBytes bytes of the answer
  HangUp,   // the line is hung up instead of answering
  Slow,     // the normal answer after latencyMs
};

// A fault that leaves the answer as it was (a Short as long as the answer, a refusal with the
// accepting value) counts as none.
struct Fault {
  Reply reply = Reply::Normal;
  uint8_t refuseValue = 0x01;  // for Refuse
  int latencyMs = 0;           // milliseconds; waited before this answer whatever the reply
  size_t shortBytes = 0;       // for Short
};

struct Config {
  int kind = 11;                  // kind code of the kind reply, 0..255
  int subKind = -1;               // 0..255: written over byte 25 of the version reply; -1: left as the text gives
  std::string version = "V1.00";  // version text; the first 48 bytes are sent, zero-padded
  uint8_t kindByte0 = 0x00;       // bytes 0 and 1 of the kind reply (not examined by a host)
  uint8_t kindByte1 = 0x00;
  std::optional<uint8_t> kindByte3;           // byte 3 of the kind reply; nullopt: the kind again
  std::optional<uint8_t> closingByte = 0x00;  // sent after the 14th SelfProgram acknowledge; nullopt: nothing
  uint8_t finalAck = 0x00;                    // sent after the 256th image acknowledge
  // The version text of the firmware a completed download brings: the device answers it from the
  // next session on (it may equal version). nullopt: the text stays as it was, as when a download
  // did not take.
  std::optional<std::string> versionAfterDownload;

  int latencyMs = 0;  // milliseconds waited before every answer
  // Milliseconds each answer is held back after its piece has arrived; a byte arriving meanwhile is
  // recorded as a violation (the host did not wait for the answer). 0: no hold.
  int holdMs = 0;
  // After an answer that must stop the host (a refusal, silence, garbage, a short or rejected reply),
  // the session keeps listening this long (milliseconds) for bytes the host should not send, and
  // records them as violations. The session ends earlier when the host closes the line.
  int stopGraceMs = 3000;

  std::map<Point, Fault> faults;           // answer points without an entry answer normally
  std::optional<size_t> hangUpAfterBytes;  // hang up as soon as this many bytes have been received
  std::vector<uint8_t> rawVersionReply;    // when not empty: sent verbatim as the version reply
  uint32_t seed = 1;                       // for Garbage, so a failing run can be repeated
};

}  // namespace devsim
