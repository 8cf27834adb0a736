// libFuzzer target: a server's byte stream through the remote port's Telnet decoder and option
// negotiation, cut into reads where the input says. The first byte picks the read size; the rest is
// the stream. Checked after every read: what we sent back is no more than what we received, no
// option is answered more often than its bound (a peer that repeats a request can't make us loop),
// and a sub-negotiation keeps no more than its bound.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "telnet_codec.h"
#include "telnet_options.h"

namespace {

using mardiko::telnet::Command;
using mardiko::telnet::Decoder;
using mardiko::telnet::Options;
using mardiko::telnet::Side;

// The remote port's own choice: binary and suppress-go-ahead either way, the COM-PORT-OPTION ours.
bool Accepted(std::uint8_t option, Side side) {
  using namespace mardiko::telnet;  // NOLINT(google-build-using-namespace)
  return option == kBinary || option == kSuppressGoAhead || (side == Side::Ours && option == kComPortOption);
}

[[noreturn]] void Violated(const char* what, std::size_t received, std::size_t sent) {
  std::fprintf(stderr, "invariant broken: %s (received %zu bytes, sent back %zu)\n", what, received, sent);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t readSize = 1 + data[0] % 64;
  Decoder decoder;
  Options options(Accepted);
  std::vector<std::uint8_t> offer;
  options.Ask(Side::Ours, mardiko::telnet::kComPortOption, offer);
  options.Ask(Side::Theirs, mardiko::telnet::kTimingMark, offer);
  std::size_t received = 0;
  std::size_t sent = 0;
  std::array<std::array<int, 256>, 2> answers{};  // by side (WILL/WONT: ours, DO/DONT: theirs) and option
  for (std::size_t at = 1; at < size; at += readSize) {
    const std::size_t count = size - at < readSize ? size - at : readSize;
    std::vector<std::uint8_t> bytes;
    std::vector<Command> commands;
    decoder.Feed(data + at, count, bytes, commands);
    received += count;
    std::vector<std::uint8_t> replies;
    options.Answer(commands, replies);
    sent += replies.size();
    if (sent > received) Violated("more sent back than received", received, sent);
    if (sent > Options::kMaxAnswerBytes) Violated("more sent back than all answers can come to", received, sent);
    if (replies.size() % 3 != 0) Violated("a reply that is no negotiation", received, sent);
    for (std::size_t i = 0; i + 2 < replies.size(); i += 3) {
      const bool ours = replies[i + 1] == mardiko::telnet::kWill || replies[i + 1] == mardiko::telnet::kWont;
      if (++answers[ours ? 0 : 1][replies[i + 2]] > Options::kMaxAnswers) {
        Violated("an option answered past its bound", received, sent);
      }
    }
    for (const Command& command : commands) {
      if (command.payload.size() > mardiko::telnet::kMaxPayload) Violated("a payload past its bound", received, sent);
    }
  }
  return 0;
}
