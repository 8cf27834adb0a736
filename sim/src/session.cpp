#include "devsim/session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "line.h"
#include "protocol.h"
#include "session_engine.h"

namespace devsim {

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr int kQuietMs = 200;  // a mismatching follow-up is read until the line has been quiet this long

std::string Hex(const Bytes& bytes) {
  std::string text;
  for (const uint8_t byte : bytes) {
    char cell[4];
    std::snprintf(cell, sizeof cell, "%02X", byte);
    if (!text.empty()) text += ' ';
    text += cell;
  }
  return text;
}

std::string Plural(size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

class Session {
 public:
  Session(int fd, const Config& config, const std::atomic<bool>* stop, const std::atomic<bool>* idleAbort,
          OpenWatch* watch)
      : config_(config), line_(fd, stop, idleAbort, config.hangUpAfterBytes, watch), random_(config.seed) {}

  Record Run() {
    if (Receive(protocol::kCommandSize, record_.command, "command")) Dispatch();
    record_.bytesReceived = line_.Received();
    return std::move(record_);
  }

 private:
  // How an answer went.
  enum class Outcome {
    Normal,    // as configured
    Deviated,  // a fault changed it (or left it out); the session may go on
    End,       // the line is gone or hung up: the session is over
  };

  void Dispatch() {
    const Bytes& command = record_.command;
    if (command[0] == 0x00 && command[1] == protocol::kSelfStartCommandCode) {
      record_.kind = SessionKind::Download;
      Download();
    } else if (std::equal(command.begin(), command.end(), protocol::kKindRequest.begin())) {
      record_.kind = SessionKind::VersionQuery;
      record_.kindRequestSeen = true;
      VersionQuery();
    } else {
      record_.kind = SessionKind::Unknown;
      record_.violations.push_back("unknown command " + Hex(command));
      Grace("an unknown command");
    }
  }

  void Download() {
    const Bytes& command = record_.command;
    if (command[2] != protocol::kSelfStartCode[0] || command[3] != protocol::kSelfStartCode[1]) {
      record_.violations.push_back("bad self start code " + Hex({command[2], command[3]}));
      record_.failedAt = Point::SelfStartAck();
      Fault refusal;
      refusal.reply = Reply::Refuse;
      refusal.refuseValue = 0x01;
      if (AnswerWith(Point::SelfStartAck(), {protocol::kAccept}, refusal, true) != Outcome::End) {
        Grace("the refused self start command");
      }
      return;
    }
    if (!Ack(Point::SelfStartAck())) return;

    for (int chunk = 0; chunk < protocol::kSelfProgramChunks; ++chunk) {
      if (!ReceiveChunk(record_.selfProgram)) return;
      if (!Ack(Point::SelfProgramAck(chunk))) return;
    }
    Bytes closing;
    if (config_.closingByte) closing.push_back(*config_.closingByte);
    // The host does not examine the closing byte: whatever is sent, the image follows.
    if (Answer(Point::ClosingByte(), closing, false) == Outcome::End) return;

    for (int chunk = 0; chunk < protocol::kImageChunks; ++chunk) {
      if (!ReceiveChunk(record_.image)) return;
      if (!Ack(Point::ImageAck(chunk))) return;
    }
    const Outcome final = Answer(Point::FinalAck(), {config_.finalAck}, false);
    if (final == Outcome::Normal) record_.downloadComplete = true;
    if (final == Outcome::Deviated) Grace("a faulted final acknowledge");
  }

  void VersionQuery() {
    const int kind = config_.kind;
    const uint8_t third = config_.kindByte3.value_or(static_cast<uint8_t>(kind));
    const Bytes kindReply = {config_.kindByte0, config_.kindByte1, static_cast<uint8_t>(kind), third};
    const Outcome outcome = Answer(Point::KindReply(), kindReply, true);
    if (outcome == Outcome::End) return;
    if (outcome == Outcome::Deviated) {
      Grace("a faulted kind reply");
      return;
    }
    const auto expected = protocol::FollowUpFor(kind);
    if (third != static_cast<uint8_t>(kind) || !expected) {
      // A kind reply the host must reject: the device has said all it has to say.
      record_.queryComplete = true;
      Grace("a kind reply without a follow-up");
      return;
    }
    if (!ReceiveFollowUp(*expected)) return;
    if (Answer(Point::VersionReply(), VersionReply(), true) == Outcome::Normal) record_.queryComplete = true;
  }

  Bytes VersionReply() const {
    if (!config_.rawVersionReply.empty()) return config_.rawVersionReply;
    Bytes reply(protocol::kVersionReplySize, 0x00);
    std::copy(protocol::kVersionReplyHead.begin(), protocol::kVersionReplyHead.end(), reply.begin());
    const size_t length = std::min(config_.version.size(), protocol::kVersionTextSize);
    std::copy_n(config_.version.begin(), length, reply.begin() + protocol::kVersionTextOffset);
    if (config_.subKind >= 0) reply[protocol::kSubKindOffset] = static_cast<uint8_t>(config_.subKind);
    return reply;
  }

  // Reads the follow-up byte by byte against the one the device expects; on the first difference
  // it reads on until the line is quiet, records the violation and does not answer.
  bool ReceiveFollowUp(const Bytes& expected) {
    for (size_t i = 0; i < expected.size(); ++i) {
      if (!Receive(1, record_.followUp, "follow-up")) {
        if (i > 0 && record_.hostClosed) record_.violations.back() = "incomplete follow-up of " + Plural(i, "byte");
        return false;
      }
      if (record_.followUp.back() == expected[i]) continue;
      for (;;) {
        const size_t before = record_.followUp.size();
        const Line::Status status = line_.Fill(SIZE_MAX, Clock::now() + std::chrono::milliseconds(kQuietMs));
        line_.Take(SIZE_MAX, record_.followUp);
        if (status != Line::Status::Ok) {
          End(status);
          break;
        }
        if (record_.followUp.size() == before) break;
      }
      record_.violations.push_back("unexpected follow-up " + Hex(record_.followUp) + " (expected " + Hex(expected) +
                                   ")");
      return false;
    }
    return true;
  }

  // Waits for n bytes; what arrives goes to out even when the line ends early.
  bool Receive(size_t n, Bytes& out, const char* what) {
    size_t got = 0;
    while (got < n) {
      const Line::Status status = line_.Fill(n - got, std::nullopt);
      got += line_.Take(n - got, out);
      if (status != Line::Status::Ok) {
        if (status == Line::Status::Gone) {
          record_.violations.push_back(got == 0 ? "host closed the line before the " + std::string(what)
                                                : "incomplete " + std::string(what) + " of " + Plural(got, "byte"));
        }
        End(status);
        return false;
      }
    }
    return true;
  }

  bool ReceiveChunk(Bytes& out) {
    if (Receive(protocol::kChunkSize, out, "chunk")) return true;
    const size_t partial = line_.TakeSinceMark();
    if (partial > 0) record_.chunkSizes.push_back(partial);
    return false;
  }

  // An acknowledge after a piece; false when the session is over.
  bool Ack(Point point) {
    const Outcome outcome = Answer(point, {protocol::kAccept}, true);
    if (point.kind == Point::Kind::SelfProgramAck || point.kind == Point::Kind::ImageAck) {
      record_.chunkSizes.push_back(answeredChunkSize_);
    }
    if (outcome == Outcome::Deviated) Grace("the faulted answer at " + ToString(point));
    return outcome == Outcome::Normal;
  }

  Outcome Answer(Point point, const Bytes& normal, bool answersPiece) {
    const auto it = config_.faults.find(point);
    const Fault fault = it == config_.faults.end() ? Fault{} : it->second;
    return AnswerWith(point, normal, fault, answersPiece);
  }

  // answersPiece: the answer to a piece the host sent; bytes arriving before it breach stop-and-wait.
  Outcome AnswerWith(Point point, const Bytes& normal, const Fault& fault, bool answersPiece) {
    const int waitMs = (answersPiece ? config_.holdMs : 0) + config_.latencyMs + fault.latencyMs;
    // Even without a wait, this picks up bytes that came in together with the piece.
    const Line::Status status = line_.Fill(SIZE_MAX, Clock::now() + std::chrono::milliseconds(waitMs));
    if (answersPiece) answeredChunkSize_ = line_.TakeSinceMark();
    if (status != Line::Status::Ok) return End(status);
    if (answersPiece) {
      if (line_.Pending() > 0) {
        record_.violations.push_back(Plural(line_.Pending(), "byte") + " received before the answer at " +
                                     ToString(point) + (config_.holdMs > 0 ? " (held back)" : ""));
      }
    }
    Bytes answer = normal;
    switch (fault.reply) {
      case Reply::Normal:
      case Reply::Slow:
        break;
      case Reply::Refuse:
        if (normal.size() <= 1) {
          answer = {fault.refuseValue};
        } else {
          answer = Garbage(point, normal.size());
        }
        break;
      case Reply::Silence:
        answer.clear();
        break;
      case Reply::Garbage:
        answer = Garbage(point, std::max<size_t>(normal.size(), 1));
        break;
      case Reply::Short:
        answer.resize(std::min(fault.shortBytes, answer.size()));
        break;
      case Reply::HangUp:
        if (!record_.failedAt) record_.failedAt = point;
        record_.hungUp = true;
        return Outcome::End;
    }
    // A fault that leaves the answer as it was (a Short as long as the answer, a refusal with the
    // accepting value) changes nothing for the host either.
    const bool asNormal = answer == normal;
    if (!asNormal && !record_.failedAt) record_.failedAt = point;
    if (!answer.empty() && !line_.Write(answer)) return End(Line::Status::Gone);
    return asNormal ? Outcome::Normal : Outcome::Deviated;
  }

  Bytes Garbage(Point point, size_t size) {
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(byte(random_));
    switch (point.kind) {
      case Point::Kind::KindReply:
        if (bytes.size() == 4 && bytes[2] == bytes[3]) bytes[3] = static_cast<uint8_t>(bytes[2] ^ 0x01);
        break;
      case Point::Kind::ClosingByte:
      case Point::Kind::VersionReply:
        break;
      default:  // an acknowledge: never the accepting value
        if (bytes[0] == protocol::kAccept) bytes[0] = static_cast<uint8_t>(1 + byte(random_) % 255);
        break;
    }
    return bytes;
  }

  // After an answer that must stop the host: listen a while and record what it still sends.
  void Grace(const std::string& after) {
    Bytes extra;
    const auto deadline = Clock::now() + std::chrono::milliseconds(config_.stopGraceMs);
    const Line::Status status = line_.Fill(SIZE_MAX, deadline);
    line_.Take(SIZE_MAX, extra);
    if (!extra.empty()) record_.violations.push_back(Plural(extra.size(), "byte") + " received after " + after);
    if (status != Line::Status::Ok) End(status);
  }

  Outcome End(Line::Status status) {
    switch (status) {
      case Line::Status::Gone:
        record_.hostClosed = true;
        break;
      case Line::Status::Stopped:
        record_.stopped = line_.Started();
        break;
      case Line::Status::HangUp:
        record_.hungUp = true;
        break;
      case Line::Status::Ok:
        break;
    }
    return Outcome::End;
  }

  const Config& config_;
  Line line_;
  std::mt19937 random_;
  Record record_;
  size_t answeredChunkSize_ = 0;
};

}  // namespace

Record RunSessionWithAbort(int fd, const Config& config, const std::atomic<bool>* stop,
                           const std::atomic<bool>* idleAbort, OpenWatch* watch) {
  return Session(fd, config, stop, idleAbort, watch).Run();
}

Record RunSession(int fd, const Config& config, const std::atomic<bool>* stop) {
  return RunSessionWithAbort(fd, config, stop, nullptr, nullptr);
}

}  // namespace devsim
