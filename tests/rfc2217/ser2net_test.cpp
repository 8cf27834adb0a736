// Remote ports through a real port server: ser2net exports the simulated
// adapter's pty, and mardiko-cli flashes and asks it through rfc2217://.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "devsim/pty_device.h"
#include "platform/serial_port.h"
#include "ser2net_server.h"
#include "test_support.h"

namespace {

using devsim::Fault;
using devsim::Point;
using devsim::Reply;

constexpr char kSuccess[] = "success\nPlease exit this program and remove a USB cable.\n";

// A file whose 16 KB hold every byte value and the sequences Telnet gives a
// meaning to (IAC SB, IAC SE, CR NUL, CR LF); the gaps make whole pieces of 0xFF.
struct Firmware {
  std::string text;
  std::vector<std::uint8_t> first16k;
};

Firmware MakeFirmware() {
  Firmware fw;
  fw.first16k.assign(0x4000, 0xFF);
  std::vector<std::uint8_t> bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<std::uint8_t>(value));
  for (const std::uint8_t b : {0xFF, 0xFA, 0x2C, 0x01, 0xFF, 0xF0, 0x0D, 0x00, 0x0D, 0x0A, 0xFF, 0xFF, 0x0D}) {
    bytes.push_back(b);
  }
  for (std::size_t offset = 0; offset < bytes.size(); offset += 16) {
    const std::size_t end = std::min(bytes.size(), offset + 16);
    const std::vector<std::uint8_t> data(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                         bytes.begin() + static_cast<std::ptrdiff_t>(end));
    const auto address = static_cast<std::uint16_t>(0x2000 + offset);
    fw.text += HexDataRecord(address, data);
    std::copy(data.begin(), data.end(), fw.first16k.begin() + address);
  }
  fw.text += std::string(kHexEndRecord);
  return fw;
}

class ThroughSer2net : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Ser2netProgram().empty()) GTEST_SKIP() << "ser2net is not installed (Debian package ser2net)";
  }
};

TEST_F(ThroughSer2net, FlashDeliversTheExactBytes) {
  TempDir dir;
  const Firmware fw = MakeFirmware();
  const std::string file = dir.Write("fw.hex", fw.text);
  devsim::Config config;
  config.holdMs = 2;  // anything sent before an answer is flagged: the server must keep stop-and-wait intact
  devsim::PtyDevice device(config);
  const Ser2net server(device.SlavePath());

  const CliRun run = RunCli({"flash", file, "--port", server.Address()});

  EXPECT_EQ(run.exitCode, 0) << run.err << server.Log();
  EXPECT_EQ(run.out, kSuccess);
  const devsim::Record r = device.WaitRecord(10000);
  EXPECT_TRUE(r.Clean()) << devsim::Summary(r);
  EXPECT_EQ(r.command, (std::vector<std::uint8_t>{0x00, 0xBB, 0x5A, 0xC3}));
  EXPECT_EQ(r.selfProgram, ReadBinaryFile(MARDIKO_SELF_PROGRAM_BIN));
  EXPECT_EQ(r.image, fw.first16k);
  EXPECT_EQ(r.bytesReceived, 17284u);
  EXPECT_EQ(r.chunkSizes, std::vector<std::size_t>(270, 64));
}

// The adapter's answers come back unescaped: a version text with 0xFF in it
// reads as it does on the local port.
TEST_F(ThroughSer2net, VersionReadsAsOnTheLocalPort) {
  devsim::Config config;
  config.version =
      "V\xFF\xFF"
      "1.0";
  devsim::PtyDevice device(config);
  const CliRun local = RunCli({"version", "--port", device.SlavePath()});
  device.WaitRecord(10000);
  const Ser2net server(device.SlavePath());

  const CliRun remote = RunCli({"version", "--port", server.Address()});

  EXPECT_EQ(local.exitCode, 0) << local.err;
  EXPECT_NE(local.out.find("V\xFF\xFF"
                           "1.0"),
            std::string::npos)
      << local.out;
  EXPECT_EQ(remote.exitCode, 0) << remote.err << server.Log();
  EXPECT_EQ(remote.out, local.out);
  const devsim::Record r = device.WaitRecord(10000);
  EXPECT_EQ(r.kind, devsim::SessionKind::VersionQuery);
  EXPECT_TRUE(r.Clean()) << devsim::Summary(r);
}

// The read time-outs hold as on a local port: a silent adapter fails its phase.
TEST_F(ThroughSer2net, SilentAdapterFailsThePhase) {
  struct Row {
    Point point;
    const char* message;
  };
  const std::vector<Row> rows = {
      {Point::SelfStartAck(), "send self start cmd error.\n"},
      {Point::ImageAck(255), "download hex data error.\n"},
  };
  TempDir dir;
  const std::string file = dir.Write("fw.hex", MakeFirmware().text);
  for (const Row& row : rows) {
    devsim::Config config;
    config.stopGraceMs = 0;
    config.faults[row.point] = Fault{Reply::Silence, 0x01, 0, 0};
    devsim::PtyDevice device(config);
    const Ser2net server(device.SlavePath());

    const CliRun run = RunCli({"flash", file, "--port", server.Address()});

    EXPECT_EQ(run.exitCode, 3) << devsim::ToString(row.point);
    EXPECT_EQ(run.err, row.message);
  }
}

// The server goes away in the middle of the image: the image phase fails as on
// a hang-up of a local port.
TEST_F(ThroughSer2net, DroppedConnectionFailsThePhase) {
  TempDir dir;
  const std::string file = dir.Write("fw.hex", MakeFirmware().text);
  devsim::Config config;
  // A pause near the end, well inside the read time-out: the transfer is still under way when the server dies.
  config.faults[Point::ImageAck(200)] = Fault{Reply::Slow, 0x01, 1500, 0};
  devsim::PtyDevice device(config);
  Ser2net server(device.SlavePath());
  TerminalRun terminal;
  terminal.onOutput = [&server](pid_t, int, const std::string& err) {
    if (err.find("image data") != std::string::npos) server.Kill();
  };

  const CliRun run = RunCliOnTerminal({"flash", file, "--port", server.Address()}, terminal);

  EXPECT_EQ(run.exitCode, 3);
  EXPECT_NE(run.err.find("download hex data error."), std::string::npos) << run.err;
  const devsim::Record r = device.WaitRecord(10000);
  EXPECT_FALSE(r.downloadComplete) << devsim::Summary(r);
  EXPECT_TRUE(r.hostClosed) << devsim::Summary(r);
}

// A port server whose device takes no more bytes soon takes none of ours: the
// write runs out of time, as on a local port. A server that dies under a write
// is a hang-up.
TEST_F(ThroughSer2net, StalledWriteTimesOutAndADeadServerHangsUp) {
  using mardiko::WriteStatus;
  // More than the connection's buffers hold, on both sides of it.
  const std::vector<std::uint8_t> lots(32u << 20, 'x');
  for (const bool dies : {false, true}) {
    StalledPty pty;
    ASSERT_TRUE(pty.Ok());
    Ser2net server(pty.SlavePath());
    mardiko::PortOpening opening = mardiko::OpenSerialPort(server.Address(), mardiko::ShareMode::Exclusive);
    ASSERT_EQ(opening.error, mardiko::OpenError::None) << opening.reason << server.Log();
    mardiko::SerialPort& port = opening.port;
    ASSERT_TRUE(port.SetTimeouts(mardiko::PortTimeouts{0, 0, 0, 0, 500}));
    if (!dies) {
      EXPECT_EQ(port.Write(lots.data(), lots.size()), WriteStatus::TimedOut);
      continue;
    }
    server.Kill();
    // The first pieces may still find room; the peer's reset ends the next.
    WriteStatus status = WriteStatus::Complete;
    for (int i = 0; i < 100 && status == WriteStatus::Complete; ++i) status = port.Write(lots.data(), 4096);
    EXPECT_EQ(status, WriteStatus::HungUp);
  }
}

TEST_F(ThroughSer2net, SeveralPortsMixLocalAndRemote) {
  TempDir dir;
  const Firmware fw = MakeFirmware();
  const std::string file = dir.Write("fw.hex", fw.text);
  devsim::PtyDevice local;
  devsim::PtyDevice exported;
  const Ser2net server(exported.SlavePath());

  const CliRun run = RunCli({"flash", file, "--port", local.SlavePath(), "--port", server.Address()});

  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find(local.SlavePath() + ": success"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(server.Address() + ": success"), std::string::npos) << run.out;
  for (devsim::PtyDevice* device : {&local, &exported}) {
    const devsim::Record r = device->WaitRecord(10000);
    EXPECT_TRUE(r.Clean()) << devsim::Summary(r);
    EXPECT_EQ(r.image, fw.first16k);
  }
}

// A TCP connection to port on this host; -1 when it can't be made.
int ConnectLocally(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return s;
  if (s >= 0) close(s);
  return -1;
}

// ser2net takes one client per port: a second one gets its options, "Port
// already in use" and a hang-up, which the open tells as they came; nothing
// reaches the adapter.
TEST_F(ThroughSer2net, ASecondClientIsTurnedAwayAtTheOpen) {
  TempDir dir;
  const std::string file = dir.Write("fw.hex", MakeFirmware().text);
  devsim::PtyDevice device;
  const Ser2net server(device.SlavePath());
  const int first = ConnectLocally(server.Port());
  ASSERT_GE(first, 0);
  pollfd ready{first, POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 10000), 1) << "ser2net sends its options to the client it takes";
  // The first client answers them: ser2net 4.6 counts a client as the port's user
  // only once it has (4.3 at once).
  const std::uint8_t answers[] = {0xFF, 0xFD, 3, 0xFF, 0xFB, 3, 0xFF, 0xFD, 1,
                                  0xFF, 0xFB, 0, 0xFF, 0xFD, 0, 0xFF, 0xFB, 44};
  ASSERT_EQ(send(first, answers, sizeof answers, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof answers));

  for (const std::vector<std::string>& args : {std::vector<std::string>{"flash", file, "--port", server.Address()},
                                               std::vector<std::string>{"version", "--port", server.Address()}}) {
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.exitCode, 2) << args[0] << server.Log();
    // ser2net closes without reading what the client sent at once, so the reset may
    // overtake its text: the text is quoted whenever it came.
    const std::string refused = "Can not open Virtual UART COM driver (" + server.Address() + ": connection closed";
    EXPECT_TRUE(run.err == refused + ": \"Port already in use\")\n" || run.err == refused + ")\n")
        << args[0] << ": " << run.err;
  }
  close(first);
  EXPECT_TRUE(device.WaitRecord(500).timedOut) << "a byte reached the adapter";
}

// A server on this host that plays something other than a port server: it
// sends greeting at once, then flood over and over, and hangs up after the
// greeting when told to; it counts what it received.
class FakeServer {
 public:
  FakeServer(std::string greeting, std::string flood, bool hangUp) : listener_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("no listening socket");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, greeting = std::move(greeting), flood = std::move(flood), hangUp] {
      pollfd incoming{listener_, POLLIN, 0};
      if (poll(&incoming, 1, 20000) != 1) return;
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      if (!greeting.empty()) send(client, greeting.data(), greeting.size(), MSG_NOSIGNAL);
      while (!hangUp && !stop_) {
        if (!flood.empty() && send(client, flood.data(), flood.size(), MSG_NOSIGNAL) < 0) break;
        pollfd in{client, POLLIN, 0};
        if (poll(&in, 1, flood.empty() ? 50 : 0) != 1) continue;
        char buffer[4096];
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received_ += static_cast<std::size_t>(n);
      }
      close(client);
    });
  }
  ~FakeServer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  std::string Address() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
  std::size_t Received() const { return received_; }

 private:
  int listener_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> received_{0};
  std::thread thread_;
};

// Servers that are no port server are told as such, by name, with the first line
// they sent quoted as a device text is shown; exit 2. One that asks for an
// option without end is answered once.
TEST(RemotePortOpen, ServerThatIsNoPortServerIsNamedAsSuch) {
  const std::string iacWillEcho = "\xFF\xFB\x01";
  std::string flood;
  for (int i = 0; i < 1000; ++i) flood += iacWillEcho;
  struct Row {
    const char* name;
    std::string greeting;
    std::string flood;
    bool hangUp;
    std::string said;  // after "not an RFC 2217 port server"
  };
  const std::vector<Row> rows = {
      {"an SSH server", "SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3\r\n", "", false,
       ": \"SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3\")"},
      {"a web server that refuses the request", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", "", true,
       ": \"HTTP/1.1 400 Bad Request\")"},
      {"escape sequences, after an empty line", "\r\n  \x1b[2J\x1b[31mhello\x07 w\xC2\x9Brld\r\nmore\r\n", "", false,
       ": \"\\x1b[2J\\x1b[31mhello\\x07 w\\xc2\\x9brld\")"},
      {"a line too long to quote whole", std::string(200, 'A') + "\n", "", false,
       ": \"" + std::string(80, 'A') + "...\")"},
      {"a server that asks for its echo without end", "", flood, false, ")"},
  };
  for (const Row& row : rows) {
    std::size_t received = 0;
    CliRun run;
    std::string address;
    {
      const FakeServer server(row.greeting, row.flood, row.hangUp);
      address = server.Address();
      run = RunCli({"version", "--port", address});
      received = server.Received();
    }
    EXPECT_EQ(run.exitCode, 2) << row.name;
    EXPECT_EQ(run.err,
              "Can not open Virtual UART COM driver (" + address + ": not an RFC 2217 port server" + row.said + "\n")
        << row.name;
    // Our offer of 18 bytes, and one refusal of the echo.
    EXPECT_LE(received, 21u) << row.name;
  }
}

// A host that can't be reached fails the open (exit 2) with a message that names
// it; one that takes the connection but never negotiates is no port server, and
// is given up on rather than waited for.
TEST(RemotePortOpen, UnreachableHostNamesItInTheMessage) {
  const int silent = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(silent, 4), 0);  // the kernel takes connections; nobody answers them
  ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string silentPort = "rfc2217://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  const std::string refused = "rfc2217://localhost:" + std::to_string(FreeTcpPort());

  struct Row {
    std::string port;
    std::string message;
  };
  const std::vector<Row> rows = {
      {refused, "Can not open Virtual UART COM driver (" + refused + ": connection refused)\n"},
      {"rfc2217://no-such-host.invalid:2217",
       "Can not open Virtual UART COM driver (rfc2217://no-such-host.invalid:2217: host not found)\n"},
      {"rfc2217://localhost", "Can not open Virtual UART COM driver (rfc2217://localhost: not HOST:PORT)\n"},
      {silentPort, "Can not open Virtual UART COM driver (" + silentPort + ": not an RFC 2217 port server)\n"},
  };
  TempDir dir;
  const std::string file = dir.Write("fw.hex", MakeFirmware().text);
  for (const Row& row : rows) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"flash", file, "--port", row.port},
                                                 std::vector<std::string>{"version", "--port", row.port}}) {
      const CliRun run = RunCli(args);
      EXPECT_EQ(run.exitCode, 2) << args[0] << " " << row.port;
      EXPECT_EQ(run.err, row.message) << args[0];
    }
  }
  close(silent);
}

}  // namespace
