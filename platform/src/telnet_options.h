// Telnet's options, both sides of each, negotiated by the "Q method" of
// RFC 1143: a request is answered only where it changes an option's state, an
// answer to our own request is not answered, and so neither side can make the
// two loop. A peer that breaks the rules still can't make us send more than a
// few answers per option: what we send back stays bounded by what it sent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "telnet_codec.h"

namespace mardiko::telnet {

enum class Side { Ours, Theirs };  // WILL/WONT speak of the sender's side, DO/DONT of the receiver's

class Options {
 public:
  // Whether we agree to enable option on side when the peer asks.
  using Policy = bool (*)(std::uint8_t option, Side side);

  // Answers per option and side, beyond which the peer's requests go unanswered:
  // a peer that keeps switching an option on and off is not negotiating.
  static constexpr int kMaxAnswers = 8;
  // The most the answers to any stream can come to: 3 bytes each.
  static constexpr std::size_t kMaxAnswerBytes = std::size_t{256} * 2 * kMaxAnswers * 3;

  explicit Options(Policy accept) : accept_(accept) {}

  // Asks for option to be enabled on side (WILL for ours, DO for theirs),
  // appending the request to out; nothing when it is or is being enabled.
  void Ask(Side side, std::uint8_t option, std::vector<std::uint8_t>& out);

  // Answers the peer's WILL, WONT, DO and DONT among commands, appending the
  // replies to out; every other command is passed over.
  void Answer(const std::vector<Command>& commands, std::vector<std::uint8_t>& out);

  bool Enabled(Side side, std::uint8_t option) const { return At(side, option).state == State::Yes; }
  // Our request for option on side awaits its answer.
  bool Awaited(Side side, std::uint8_t option) const { return At(side, option).state == State::WantYes; }
  // The peer sent at least one WILL, WONT, DO or DONT.
  bool PeerNegotiated() const { return peerNegotiated_; }

 private:
  // We never take back an option of our own accord, so the Q method's WANTNO
  // state and its queue of a second request never arise.
  enum class State : std::uint8_t { No, Yes, WantYes };
  struct Option {
    State state = State::No;
    bool refused = false;  // we said no to the peer's request, and it has not changed its mind since
    int answers = 0;
  };

  void Answer(const Command& command, std::vector<std::uint8_t>& out);
  Option& At(Side side, std::uint8_t option) { return (side == Side::Ours ? ours_ : theirs_)[option]; }
  const Option& At(Side side, std::uint8_t option) const { return (side == Side::Ours ? ours_ : theirs_)[option]; }

  Policy accept_;
  std::array<Option, 256> ours_{};
  std::array<Option, 256> theirs_{};
  bool peerNegotiated_ = false;
};

}  // namespace mardiko::telnet
