#include "telnet_options.h"

namespace mardiko::telnet {

void Options::Ask(Side side, std::uint8_t option, std::vector<std::uint8_t>& out) {
  Option& o = At(side, option);
  if (o.state != State::No) return;
  o.state = State::WantYes;
  out.insert(out.end(), {kIac, side == Side::Ours ? kWill : kDo, option});
}

void Options::Answer(const std::vector<Command>& commands, std::vector<std::uint8_t>& out) {
  for (const Command& command : commands) Answer(command, out);
}

void Options::Answer(const Command& command, std::vector<std::uint8_t>& out) {
  const bool aboutOurs = command.verb == kDo || command.verb == kDont;
  if (!aboutOurs && command.verb != kWill && command.verb != kWont) return;  // sub-negotiations and the rest
  peerNegotiated_ = true;
  const Side side = aboutOurs ? Side::Ours : Side::Theirs;
  const bool enable = command.verb == kDo || command.verb == kWill;
  Option& o = At(side, command.option);
  if (o.answers >= kMaxAnswers) return;
  const auto reply = [&](bool yes) {
    ++o.answers;
    const std::uint8_t verb = side == Side::Ours ? (yes ? kWill : kWont) : (yes ? kDo : kDont);
    out.insert(out.end(), {kIac, verb, command.option});
  };
  switch (o.state) {
    case State::No:
      if (!enable) {
        o.refused = false;  // the peer has given up its request: a new one is answered again
      } else if (accept_(command.option, side)) {
        o.state = State::Yes;
        reply(true);
      } else if (!o.refused) {
        o.refused = true;  // asking again changes nothing: it is not answered again
        reply(false);
      }
      break;
    case State::Yes:
      if (!enable) {
        o.state = State::No;
        reply(false);
      }
      break;
    case State::WantYes:
      // The answer to our request, yes or no; it is not answered.
      o.state = enable ? State::Yes : State::No;
      break;
  }
}

}  // namespace mardiko::telnet
