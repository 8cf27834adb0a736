/*
 * Frames outgoing bytes for Telnet and splits incoming ones into data and commands. Feed runs a
 * state machine byte by byte and hands the byte after an IAC to AfterIac; state_ and pending_
 * carry an unfinished command into the next call. Output is only appended, and how data and
 * commands were interleaved is not kept.
 */
#include "telnet_codec.h"

#include <utility>

namespace mardiko::telnet {

void AppendEscaped(std::vector<std::uint8_t>& out, const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(bytes[i]);
    if (bytes[i] == kIac) out.push_back(kIac);
  }
}

// Option 44 with payload {1, 255} gives 255 250 44 1 255 255 255 240.
std::vector<std::uint8_t> Subnegotiation(std::uint8_t option, const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> out{kIac, kSb, option};
  AppendEscaped(out, payload.data(), payload.size());
  out.push_back(kIac);
  out.push_back(kSe);
  return out;
}

void Decoder::AfterIac(std::uint8_t byte, std::vector<std::uint8_t>& data, std::vector<Command>& commands) {
  // Set first, as only the branch that awaits an option byte overrides it.
  state_ = State::Data;
  if (byte == kIac) {
    data.push_back(kIac);
  } else if (byte == kSb || (byte >= kWill && byte <= kDont)) {
    pending_ = Command{byte, 0, {}};
    state_ = State::Option;
  } else {
    commands.push_back(Command{byte, 0, {}});
  }
}

void Decoder::Feed(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& data,
                   std::vector<Command>& commands) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t byte = bytes[i];
    switch (state_) {
      case State::Data:
        if (byte == kIac) {
          state_ = State::Iac;
        } else {
          data.push_back(byte);
        }
        break;
      case State::Iac:
        AfterIac(byte, data, commands);
        break;
      case State::Option:
        pending_.option = byte;
        if (pending_.verb == kSb) {
          state_ = State::Sub;
        } else {
          commands.push_back(std::move(pending_));
          state_ = State::Data;
        }
        break;
      case State::Sub:
        if (byte == kIac) {
          state_ = State::SubIac;
        } else if (pending_.payload.size() < kMaxPayload) {
          // Bytes past the limit are still scanned, so the closing IAC is found.
          pending_.payload.push_back(byte);
        }
        break;
      case State::SubIac:
        if (byte == kIac) {
          if (pending_.payload.size() < kMaxPayload) pending_.payload.push_back(kIac);
          state_ = State::Sub;
          break;
        }
        // IAC SE ends it; a peer that omits SE ends it with its next command.
        commands.push_back(std::move(pending_));
        pending_ = Command{};
        state_ = State::Data;
        // Must come last, since AfterIac may refill pending_ and move state_ to Option: 255 250 44
        // 1 255 251 0 yields the sub-negotiation {1}, then WILL 0.
        if (byte != kSe) AfterIac(byte, data, commands);
        break;
    }
  }
}

}  // namespace mardiko::telnet
