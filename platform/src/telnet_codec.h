// The Telnet byte stream of a remote serial port: IAC doubled in data, and the
// commands and sub-negotiations that travel between the data bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mardiko::telnet {

inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kSe = 240;

inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kTimingMark = 6;
inline constexpr std::uint8_t kComPortOption = 44;

// The longest sub-negotiation payload kept; the rest of a longer one is dropped,
// so that a peer that never ends one can't fill the memory.
inline constexpr std::size_t kMaxPayload = 512;

// Appends count bytes of data to out with every IAC doubled.
void AppendEscaped(std::vector<std::uint8_t>& out, const std::uint8_t* bytes, std::size_t count);

// IAC SB option payload IAC SE, the payload escaped.
std::vector<std::uint8_t> Subnegotiation(std::uint8_t option, const std::vector<std::uint8_t>& payload);

// Something other than data that the peer sent.
struct Command {
  std::uint8_t verb = 0;              // kWill, kWont, kDo, kDont, kSb, or another command byte (NOP, GA, ...)
  std::uint8_t option = 0;            // for the four negotiation verbs and kSb
  std::vector<std::uint8_t> payload;  // kSb only: the bytes after the option, IAC IAC undone, at most kMaxPayload
};

// Splits a received stream into data and commands. A command or sub-negotiation
// cut off by the end of one piece is finished by the next.
class Decoder {
 public:
  void Feed(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& data,
            std::vector<Command>& commands);

 private:
  enum class State { Data, Iac, Option, Sub, SubIac };
  void AfterIac(std::uint8_t byte, std::vector<std::uint8_t>& data, std::vector<Command>& commands);

  State state_ = State::Data;
  Command pending_;
};

}  // namespace mardiko::telnet
