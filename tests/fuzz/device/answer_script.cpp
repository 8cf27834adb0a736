#include "answer_script.h"

namespace {

using devsim::Fault;
using devsim::Point;
using devsim::Reply;

constexpr std::size_t kCommandBytes = 4;
constexpr std::size_t kChunkBytes = 64;
constexpr std::size_t kSelfProgramEnd = kCommandBytes + 14 * kChunkBytes;    // 900
constexpr std::size_t kDownloadBytes = kSelfProgramEnd + 256 * kChunkBytes;  // 17284

// Reads the input front to back; past its end every byte reads as zero.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() << 8 | Byte()); }
  std::uint32_t Long() { return static_cast<std::uint32_t>(Word()) << 16 | Word(); }
  bool AtEnd() const { return pos_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

Point DecodePoint(ByteReader& in) {
  const std::uint8_t which = in.Byte();
  const std::uint8_t index = in.Byte();
  switch (which % 7) {
    case 0:
      return Point::SelfStartAck();
    case 1:
      return Point::SelfProgramAck(index % 14);
    case 2:
      return Point::ClosingByte();
    case 3:
      return Point::ImageAck(index);
    case 4:
      return Point::FinalAck();
    case 5:
      return Point::KindReply();
    default:
      return Point::VersionReply();
  }
}

Fault DecodeFault(ByteReader& in) {
  Fault fault;
  const std::uint8_t how = in.Byte();
  const std::uint8_t value = in.Byte();
  switch (how % 5) {
    case 0:
      fault.reply = Reply::Normal;
      break;
    case 1:
      fault.reply = Reply::Refuse;
      // 0x00 would accept; a refusal is any other value.
      fault.refuseValue = static_cast<std::uint8_t>(value == 0 ? 1 : value);
      break;
    case 2:
      fault.reply = Reply::Garbage;
      break;
    case 3:
      fault.reply = Reply::HangUp;  // also stands for silence and a short answer
      break;
    default:
      fault.reply = Reply::Slow;
      break;
  }
  fault.latencyMs = (how >> 4) % 8;  // milliseconds, well within the read time-out
  return fault;
}

}  // namespace

AnswerScript DecodeAnswerScript(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  AnswerScript script;
  devsim::Config& c = script.config;
  const std::uint8_t flags = in.Byte();
  script.operation = (flags & 1) != 0 ? Operation::VersionQuery : Operation::Download;
  c.seed = in.Long();
  // A host that keeps to the protocol closes the line at the end; the grace only waits for
  // bytes it should not send after a failure.
  c.stopGraceMs = 2000;

  if (script.operation == Operation::VersionQuery) {
    c.kind = in.Byte();
    c.kindByte0 = in.Byte();
    c.kindByte1 = in.Byte();
    if ((flags & 0x02) != 0) c.kindByte3 = in.Byte();
    if ((flags & 0x04) != 0) c.subKind = in.Byte();
    const std::size_t textLength = in.Byte() % 64;  // beyond 48 tests the bound
    c.version.clear();
    for (std::size_t i = 0; i < textLength; ++i) c.version.push_back(static_cast<char>(in.Byte()));
    if ((flags & 0x08) != 0) {
      // 52 bytes and a few more the host must leave unread; fewer would end by time-out.
      const std::size_t length = 52 + in.Byte() % 8;
      for (std::size_t i = 0; i < length; ++i) c.rawVersionReply.push_back(in.Byte());
    }
    // A hang-up part way through the kind request or the follow-up; never before the first byte,
    // where it would race with the host's open.
    if ((flags & 0x10) != 0) c.hangUpAfterBytes = 1 + in.Byte() % 12;
  } else {
    c.closingByte = in.Byte();  // never silent: that costs a read time-out
    c.finalAck = (flags & 0x02) != 0 ? in.Byte() : 0x00;
    if ((flags & 0x10) != 0) c.hangUpAfterBytes = 1 + in.Word() % kDownloadBytes;
  }

  const int faults = in.Byte() % 6;
  for (int i = 0; i < faults && !in.AtEnd(); ++i) {
    const Point point = DecodePoint(in);
    c.faults[point] = DecodeFault(in);
  }
  return script;
}

std::uint64_t DownloadPosition(const devsim::Point& point) {
  switch (point.kind) {
    case Point::Kind::SelfStartAck:
      return kCommandBytes * 4 + 1;
    case Point::Kind::SelfProgramAck:
      return (kCommandBytes + kChunkBytes * (point.index + 1)) * 4 + 1;
    case Point::Kind::ClosingByte:
      return kSelfProgramEnd * 4 + 2;
    case Point::Kind::ImageAck:
      return (kSelfProgramEnd + kChunkBytes * (point.index + 1)) * 4 + 1;
    case Point::Kind::FinalAck:
      return kDownloadBytes * 4 + 3;
    default:
      return UINT64_MAX;  // not a point of the download
  }
}

std::uint64_t HangUpPosition(std::size_t bytesReceived) {
  return std::uint64_t{bytesReceived} * 4;
}
