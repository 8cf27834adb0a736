// What the simulated adapter saw in one session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devsim/script.h"

namespace devsim {

enum class SessionKind {
  None,          // no byte arrived
  Download,      // began with a self start command
  VersionQuery,  // began with the kind request
  Unknown,       // began with anything else
};

struct Record {
  SessionKind kind = SessionKind::None;
  std::vector<uint8_t> command;      // the first 4 bytes of the session (self start command or kind request)
  std::vector<uint8_t> selfProgram;  // SelfProgram bytes received, up to 896
  std::vector<uint8_t> image;        // image bytes received, up to 16384
  std::vector<uint8_t> followUp;     // the follow-up command of a version query as received
  bool kindRequestSeen = false;
  size_t bytesReceived = 0;
  // Bytes received between two answers, one entry per SelfProgram or image chunk answered (and the
  // incomplete last one, if any): a host that keeps to the protocol gives only 64s.
  std::vector<size_t> chunkSizes;
  std::vector<std::string> violations;  // protocol breaches by the host, in the order seen

  bool downloadComplete = false;  // all 16384 image bytes received and the final acknowledge sent
  bool queryComplete = false;     // version reply sent (or the kind reply, for a kind without follow-up)
  std::optional<Point> failedAt;  // first answer point that a fault (or a bad self start code) changed
  bool hostClosed = false;        // the host closed the line
  bool hungUp = false;            // the session hung up: the owner of the descriptor must close it now
  bool stopped = false;           // ended by the stop flag
  bool timedOut = false;          // PtyDevice::WaitRecord: no session ended in time

  // Complete and without violations.
  bool Clean() const { return violations.empty() && (downloadComplete || queryComplete); }
};

// One line for logs and test output: kind, bytes received, where it ended, the violations.
std::string Summary(const Record& record);

}  // namespace devsim
