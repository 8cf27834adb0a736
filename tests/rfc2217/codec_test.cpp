// The Telnet stream of a remote port: data escaped on the way out, data and
// commands told apart on the way in, however the stream is cut into reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "telnet_codec.h"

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

}  // namespace
