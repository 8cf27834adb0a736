// The Telnet stream of a remote port: data escaped on the way out, data and
// commands told apart on the way in, however the stream is cut into reads; the
// options negotiated without loops, however the peer behaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "telnet_codec.h"
#include "telnet_options.h"

using namespace mardiko::telnet;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(TelnetCodec, EscapesIacOnTheWayOut) {
  struct Row {
    Bytes data;
    Bytes wire;
  };
  const std::vector<Row> rows = {
      {{0x00, 0x0D, 0x0A, 0xFE}, {0x00, 0x0D, 0x0A, 0xFE}},
      {{0xFF}, {0xFF, 0xFF}},
      {{0xFF, 0xFF, 0xF0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xF0}},
      {{0x41, 0xFF, 0xFA, 0x2C}, {0x41, 0xFF, 0xFF, 0xFA, 0x2C}},
  };
  for (const Row& row : rows) {
    Bytes wire;
    AppendEscaped(wire, row.data.data(), row.data.size());
    EXPECT_EQ(wire, row.wire);
  }
  // A line rate of 0xFFFFFFFF is all IACs inside the sub-negotiation.
  EXPECT_EQ(Subnegotiation(kComPortOption, {1, 0xFF, 0xFF, 0xFF, 0xFF}),
            (Bytes{0xFF, 0xFA, 44, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0}));
}

std::string Describe(const std::vector<Command>& commands) {
  std::string text;
  for (const Command& c : commands) {
    text += std::to_string(c.verb) + "/" + std::to_string(c.option);
    for (const std::uint8_t b : c.payload) text += "," + std::to_string(b);
    text += " ";
  }
  return text;
}

TEST(TelnetCodec, SplitsDataFromCommandsAcrossReads) {
  struct Row {
    const char* name;
    std::vector<Bytes> reads;  // the stream as the socket hands it over
    Bytes data;
    std::string commands;  // verb/option,payload...
  };
  const std::vector<Row> rows = {
      {"plain data", {{0x00, 0x0D, 0x0A, 0x41}}, {0x00, 0x0D, 0x0A, 0x41}, ""},
      {"doubled IAC is one data byte", {{0x01, 0xFF, 0xFF, 0x02}}, {0x01, 0xFF, 0x02}, ""},
      {"doubled IAC cut between reads", {{0x01, 0xFF}, {0xFF, 0x02}}, {0x01, 0xFF, 0x02}, ""},
      {"negotiation between data bytes", {{0x01, 0xFF, 0xFD, 44, 0xFF, 0xFB, 0, 0x02}}, {0x01, 0x02}, "253/44 251/0 "},
      {"negotiation cut before its option", {{0xFF, 0xFB}, {3, 0x07}}, {0x07}, "251/3 "},
      {"sub-negotiation cut at every byte",
       {{0x10, 0xFF}, {0xFA}, {44}, {101, 0xFF}, {0xFF, 0x00}, {0x01, 0xFF}, {0xF0, 0x20}},
       {0x10, 0x20},
       "250/44,101,255,0,1 "},
      {"sub-negotiation whose SE is missing ends at the next command",
       {{0xFF, 0xFA, 44, 107, 0x00, 0xFF, 0xFD, 3, 0x30}},
       {0x30},
       "250/44,107,0 253/3 "},
      {"other commands leave the data alone", {{0x31, 0xFF, 0xF1, 0x32}}, {0x31, 0x32}, "241/0 "},
  };
  for (const Row& row : rows) {
    Decoder decoder;
    Bytes data;
    std::vector<Command> commands;
    for (const Bytes& read : row.reads) decoder.Feed(read.data(), read.size(), data, commands);
    EXPECT_EQ(data, row.data) << row.name;
    EXPECT_EQ(Describe(commands), row.commands) << row.name;
  }
}

// A cut-off sub-negotiation that never ends keeps no more than its bound.
TEST(TelnetCodec, AnEndlessSubnegotiationIsBounded) {
  Decoder decoder;
  Bytes data;
  std::vector<Command> commands;
  const Bytes start = {0xFF, 0xFA, 44, 0xFF, 0xFF};
  decoder.Feed(start.data(), start.size(), data, commands);
  const Bytes filler(100000, 0x55);
  decoder.Feed(filler.data(), filler.size(), data, commands);
  const Bytes end = {0xFF, 0xF0, 0x41};
  decoder.Feed(end.data(), end.size(), data, commands);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].payload.size(), kMaxPayload);
  EXPECT_EQ(commands[0].payload[0], 0xFF);
  EXPECT_EQ(data, Bytes{0x41});
}

bool TakeBinaryAndOurComPort(std::uint8_t option, Side side) {
  return option == kBinary || (side == Side::Ours && option == kComPortOption);
}

// The peer's stream after our request for the COM-PORT-OPTION, and what we send
// back: each request answered once per change of state, answers to ours not at
// all, and a peer that keeps asking can't make us answer without end.
TEST(TelnetOptions, AnswersOncePerChangeOfState) {
  constexpr std::uint8_t kEcho = 1;
  struct Row {
    const char* name;
    Bytes peer;
    Bytes replies;
    bool comPort;  // ours enabled at the end
  };
  const auto repeat = [](const Bytes& piece, int times) {
    Bytes out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), piece.begin(), piece.end());
    return out;
  };
  const std::vector<Row> rows = {
      {"an answer to our request is not answered", {0xFF, kDo, 44}, {}, true},
      {"a refusal of our request is not answered either", {0xFF, kDont, 44}, {}, false},
      {"the option taken, then dropped by the peer", {0xFF, kDo, 44, 0xFF, kDont, 44}, {0xFF, kWont, 44}, false},
      {"a refused request is refused once, however often it comes",
       repeat({0xFF, kWill, kEcho}, 1000),
       {0xFF, kDont, kEcho},
       false},
      {"a request for what we don't do is refused once", repeat({0xFF, kDo, kEcho}, 50), {0xFF, kWont, kEcho}, false},
      {"a request given up and made again is answered again", repeat({0xFF, kWill, kEcho, 0xFF, kWont, kEcho}, 2),
       repeat({0xFF, kDont, kEcho}, 2), false},
      {"an accepted option asked for again is not answered again",
       repeat({0xFF, kWill, kBinary}, 20),
       {0xFF, kDo, kBinary},
       false},
      {"an option switched on and off without end gets a bounded number of answers",
       repeat({0xFF, kWill, kBinary, 0xFF, kWont, kBinary}, 1000),
       repeat({0xFF, kDo, kBinary, 0xFF, kDont, kBinary}, Options::kMaxAnswers / 2), false},
  };
  for (const Row& row : rows) {
    Options options(TakeBinaryAndOurComPort);
    Bytes offer;
    options.Ask(Side::Ours, kComPortOption, offer);
    EXPECT_EQ(offer, (Bytes{0xFF, kWill, 44})) << row.name;
    EXPECT_TRUE(options.Awaited(Side::Ours, kComPortOption));
    Decoder decoder;
    Bytes data;
    std::vector<Command> commands;
    decoder.Feed(row.peer.data(), row.peer.size(), data, commands);
    Bytes replies;
    options.Answer(commands, replies);
    EXPECT_EQ(replies, row.replies) << row.name;
    EXPECT_EQ(options.Enabled(Side::Ours, kComPortOption), row.comPort) << row.name;
    EXPECT_TRUE(options.PeerNegotiated()) << row.name;
  }
}

}  // namespace
