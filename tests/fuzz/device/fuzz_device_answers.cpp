// libFuzzer target: the host's download and version query against a simulated adapter whose
// answers come from the fuzz input. Each input is one press of "Start" or "F/W Ver." over a new
// pseudo-terminal with a new DevicePort. Checked after every input: exactly one message, the one
// the answers call for; the port open after a begun transfer and closed after a query; the
// adapter saw the host keep to the protocol; no descriptor left open.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "answer_script.h"
#include "device/device_port.h"
#include "device/download.h"
#include "device/version_query.h"
#include "devsim/session.h"
#include "platform/message_box.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

using devsim::Point;
using devsim::Reply;

struct RecordingBox : IMessageBox {
  void Show(std::string_view text) override { messages.emplace_back(text); }
  std::vector<std::string> messages;
};

[[noreturn]] void Violated(const std::string& what, const AnswerScript& script, const RecordingBox& box,
                           const devsim::Record& record) {
  std::fprintf(stderr, "invariant broken: %s\n  operation: %s\n  messages (%zu):", what.c_str(),
               script.operation == Operation::Download ? "download" : "version query", box.messages.size());
  for (const std::string& m : box.messages) std::fprintf(stderr, " [%s]", m.c_str());
  std::fprintf(stderr, "\n  device: %s\n", devsim::Summary(record).c_str());
  std::abort();
}

#define EXPECT_THAT_HOLDS(cond, what)                   \
  do {                                                  \
    if (!(cond)) Violated((what), script, box, record); \
  } while (false)

int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

void MakeRaw(int fd) {
  termios settings{};
  tcgetattr(fd, &settings);
  cfmakeraw(&settings);
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &settings);
}

// One session of the simulated adapter on a new pseudo-terminal. The harness holds the slave open
// itself until the host is done, so the device never waits for a host to appear; a scripted
// hang-up closes the master at once, which is what the host sees of a pulled cable.
class OneSession {
 public:
  explicit OneSession(const devsim::Config& config) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name) != 0) {
      std::abort();
    }
    MakeRaw(master_);
    slavePath_ = name;
    holder_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (holder_ < 0) std::abort();
    MakeRaw(holder_);
    thread_ = std::thread([this, config] {
      record_ = devsim::RunSession(master_, config, &stop_);
      if (record_.hungUp) {
        close(master_);
        master_ = -1;
      }
      done_ = true;
    });
  }
  ~OneSession() { Finish(); }
  OneSession(const OneSession&) = delete;
  OneSession& operator=(const OneSession&) = delete;

  const std::string& SlavePath() const { return slavePath_; }

  // Once the host has closed its end: the device sees the line gone and ends its session. A host
  // that never sent a byte leaves a device that still waits for one; it is stopped.
  const devsim::Record& Finish() {
    if (holder_ >= 0) close(holder_);
    holder_ = -1;
    for (int waited = 0; !done_ && waited < 3000; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (master_ >= 0) close(master_);
    master_ = -1;
    return record_;
  }

 private:
  int master_ = -1;
  int holder_ = -1;
  std::string slavePath_;
  devsim::Record record_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The image the fuzz target flashes: distinct bytes at the bottom, 0xFF in between, a marker at
// the top of the 16 KB, so a shifted or cut transfer shows.
struct Firmware {
  std::string path;
  std::vector<std::uint8_t> first16k;
  std::vector<std::uint8_t> selfProgram;
};

std::string HexRecordLine(std::uint16_t address, const std::vector<std::uint8_t>& data) {
  unsigned sum = data.size() + (address >> 8) + (address & 0xFF);
  char cell[16];
  std::snprintf(cell, sizeof cell, ":%02X%04X00", static_cast<unsigned>(data.size()), address);
  std::string line = cell;
  for (const std::uint8_t b : data) {
    std::snprintf(cell, sizeof cell, "%02X", b);
    line += cell;
    sum += b;
  }
  std::snprintf(cell, sizeof cell, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
  return line + cell;
}

Firmware MakeFirmware() {
  Firmware fw;
  fw.first16k.assign(0x4000, 0xFF);
  std::string text;
  for (std::uint16_t address = 0; address < 0x100; address += 16) {
    std::vector<std::uint8_t> data;
    data.reserve(16);
    for (int i = 0; i < 16; ++i) data.push_back(static_cast<std::uint8_t>((address + i) * 5 + 3));
    text += HexRecordLine(address, data);
    std::copy(data.begin(), data.end(), fw.first16k.begin() + address);
  }
  text += HexRecordLine(0x3FF0, {0xC0, 0xFF, 0xEE});
  fw.first16k[0x3FF0] = 0xC0;
  fw.first16k[0x3FF1] = 0xFF;
  fw.first16k[0x3FF2] = 0xEE;
  text += ":00000001FF\n";

  char dir[] = "/tmp/fuzz-device-XXXXXX";
  if (mkdtemp(dir) == nullptr) std::abort();
  fw.path = std::string(dir) + "/fw.hex";
  std::ofstream(fw.path) << text;
  std::ifstream self(MARDIKO_SELF_PROGRAM_BIN, std::ios::binary);
  fw.selfProgram.assign(std::istreambuf_iterator<char>(self), {});
  if (fw.selfProgram.size() != 896) std::abort();
  return fw;
}

const Firmware& TheFirmware() {
  static const Firmware fw = MakeFirmware();
  return fw;
}

bool IsNormal(Reply reply) {
  return reply == Reply::Normal || reply == Reply::Slow;
}

// The message the script calls for, worked out from the protocol alone.
std::string ExpectedDownloadMessage(const devsim::Config& c) {
  std::uint64_t first = UINT64_MAX;  // position of the first answer that must stop the host
  for (const auto& [point, fault] : c.faults) {
    if (IsNormal(fault.reply)) continue;
    // The closing byte is not examined: only a hang-up there stops the host.
    if (point.kind == Point::Kind::ClosingByte && fault.reply != Reply::HangUp) continue;
    first = std::min(first, DownloadPosition(point));
  }
  if (c.finalAck != 0x00) first = std::min(first, DownloadPosition(Point::FinalAck()));
  if (c.hangUpAfterBytes) first = std::min(first, HangUpPosition(*c.hangUpAfterBytes));
  if (first == UINT64_MAX) return "success\nPlease exit this program and remove a USB cable.";
  if (first <= DownloadPosition(Point::SelfStartAck())) return "send self start cmd error.";
  if (first <= DownloadPosition(Point::ClosingByte())) return "download self program error.";
  return "download hex data error.";
}

void CheckDownload(const AnswerScript& script) {
  const Firmware& fw = TheFirmware();
  OneSession device(script.config);
  RecordingBox box;
  devsim::Record record;
  DownloadOptions options;
  options.portPath = device.SlavePath();
  DownloadOutcome outcome;
  bool openAfter = false;
  {
    DevicePort port(box);
    outcome = RunFirmwareDownload(fw.path, port, box, options);
    openAfter = port.IsOpen();
    port.CloseDevicePort();  // a restarted program; lets the device end its session
  }
  record = device.Finish();

  EXPECT_THAT_HOLDS(box.messages.size() == 1, "not exactly one message");
  EXPECT_THAT_HOLDS(box.messages[0] == ExpectedDownloadMessage(script.config), "not the message the answers call for");
  EXPECT_THAT_HOLDS(openAfter, "port closed after a begun transfer");
  EXPECT_THAT_HOLDS((outcome == DownloadOutcome::Success) == record.downloadComplete || script.config.finalAck != 0,
                    "outcome and device disagree");
  EXPECT_THAT_HOLDS(record.violations.empty(), "the host broke the protocol");
  EXPECT_THAT_HOLDS(std::equal(record.selfProgram.begin(), record.selfProgram.end(), fw.selfProgram.begin()),
                    "SelfProgram bytes differ");
  EXPECT_THAT_HOLDS(std::equal(record.image.begin(), record.image.end(), fw.first16k.begin()), "image bytes differ");
}

// The label for kind (and sub-kind), from the protocol's own table; empty for an unknown kind.
std::string LabelFor(int kind, int subKind) {
  switch (kind) {
    case 0:
      return "Halvin StarterKit F/W %s";
    case 1:
      return "Wendrel F/W %s";
    case 2:
      return "Dorvel OCD F/W %s";
    case 3:
      return "Corrin OCD F/W %s";
    case 4:
      return subKind == 0 ? "Halvin OCD F/W %s" : subKind == 2 ? "Lunde/Pico OCD F/W %s" : "Lunde OCD F/W %s";
    case 5:
      return "Quorra OCD F/W %s";
    case 10:
      return "Misel OCD F/W %s";
    case 11:
      return "Tavo OCD F/W %s";
    default:
      return {};
  }
}

std::string Fill(const std::string& label, std::string_view text) {
  const std::size_t mark = label.find("%s");
  return label.substr(0, mark) + std::string(text) + label.substr(mark + 2);
}

// The version reply the script makes the device send, when it sends a known one.
std::vector<std::uint8_t> ScriptedVersionReply(const devsim::Config& c) {
  if (!c.rawVersionReply.empty()) return c.rawVersionReply;
  std::vector<std::uint8_t> reply(52, 0x00);
  for (std::size_t i = 0; i < c.version.size() && i < 48; ++i) reply[4 + i] = static_cast<std::uint8_t>(c.version[i]);
  if (c.subKind >= 0) reply[25] = static_cast<std::uint8_t>(c.subKind);
  return reply;
}

std::string_view TextOf(const std::vector<std::uint8_t>& reply) {
  const auto* text = reinterpret_cast<const char*>(reply.data() + 4);
  std::size_t length = 0;
  while (length < 48 && text[length] != '\0') ++length;
  return {text, length};
}

void CheckVersionQuery(const AnswerScript& script) {
  const devsim::Config& c = script.config;
  OneSession device(c);
  RecordingBox box;
  devsim::Record record;
  VersionOptions options;
  options.portPath = device.SlavePath();
  VersionResult result;
  bool openAfter = true;
  {
    DevicePort port(box);
    result = QueryFirmwareVersion(port, box, options);
    openAfter = port.IsOpen();
  }
  record = device.Finish();

  EXPECT_THAT_HOLDS(box.messages.size() == 1, "not exactly one message");
  EXPECT_THAT_HOLDS(!openAfter, "port left open after a query");
  EXPECT_THAT_HOLDS(record.violations.empty(), "the host broke the protocol");
  const std::string& shown = box.messages[0];

  const auto fault = [&c](Point point) {
    const auto it = c.faults.find(point);
    return it == c.faults.end() ? Reply::Normal : it->second.reply;
  };
  const bool early = c.hangUpAfterBytes.has_value() && *c.hangUpAfterBytes <= 4;
  const std::size_t queryBytes = 4 + (c.kind == 3 ? 8 : 4);  // what the host sends in a whole query
  const bool hangsUpLate = c.hangUpAfterBytes.has_value() && *c.hangUpAfterBytes <= queryBytes;
  const Reply kindFault = fault(Point::KindReply());
  if (early || kindFault == Reply::HangUp) {
    EXPECT_THAT_HOLDS(shown == "Read error" || shown == "Write error", "a hang-up not told as an I/O error");
    return;
  }
  const int third = c.kindByte3.value_or(c.kind);
  const std::string label = LabelFor(c.kind, -1);
  if (!IsNormal(kindFault) || third != c.kind || label.empty()) {
    EXPECT_THAT_HOLDS(shown == "Read error", "a bad kind reply not told as \"Read error\"");
    return;
  }
  const Reply versionFault = fault(Point::VersionReply());
  if (hangsUpLate || versionFault == Reply::HangUp) {
    EXPECT_THAT_HOLDS(shown == "Read error" || shown == "Write error", "a hang-up not told as an I/O error");
    return;
  }
  EXPECT_THAT_HOLDS(result.outcome == VersionOutcome::Success && shown == result.line, "a full reply not shown");
  if (IsNormal(versionFault)) {
    const std::vector<std::uint8_t> reply = ScriptedVersionReply(c);
    EXPECT_THAT_HOLDS(shown == Fill(LabelFor(c.kind, reply[25]), TextOf(reply)), "not the version line");
  } else {
    // Random reply bytes: the line must still be the label around a bounded text.
    EXPECT_THAT_HOLDS(result.versionText.size() <= 48 && result.versionText.find('\0') == std::string::npos,
                      "version text not bounded");
    EXPECT_THAT_HOLDS(shown == Fill(LabelFor(c.kind, result.subKind), result.versionText), "not the version line");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  TheFirmware();
  // One clean download first: what the program keeps for its whole run (the look for other
  // openers keeps an inotify descriptor) is then open before any input's count is taken.
  CheckDownload(AnswerScript{});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const AnswerScript script = DecodeAnswerScript(data, size);
  const int before = OpenDescriptors();
  if (script.operation == Operation::Download) {
    CheckDownload(script);
  } else {
    CheckVersionQuery(script);
  }
  const int after = OpenDescriptors();
  if (after != before) {
    std::fprintf(stderr, "invariant broken: %d descriptors open before the input, %d after\n", before, after);
    std::abort();
  }
  return 0;
}
