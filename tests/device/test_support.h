#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"
#include "support/hex_record.h"
#include "support/recording_box.h"
#include "support/temp_dir.h"

// One Intel HEX data record (type 0) at a 16-bit address, with its checksum.
std::string HexDataRecord(std::uint16_t address, const std::vector<std::uint8_t>& data);
// An extended linear address record (type 4) for the upper 16 address bits.
std::string HexLinearAddressRecord(std::uint16_t upper);
inline constexpr std::string_view kHexEndRecord = ":00000001FF\n";

// A pseudo-terminal whose device end never reads and whose buffer is already
// full: a write to its slave can only stall. Its slave is closed again, so
// anything may open it.
class StalledPty {
 public:
  StalledPty();
  ~StalledPty() { CloseMaster(); }
  StalledPty(const StalledPty&) = delete;
  StalledPty& operator=(const StalledPty&) = delete;

  bool Ok() const { return full_; }
  const std::string& SlavePath() const { return slavePath_; }
  void CloseMaster();  // the adapter goes away

 private:
  int master_ = -1;
  std::string slavePath_;
  bool full_ = false;
};

// What a run of the command-line program left behind.
struct CliRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};
// Runs mardiko-cli with args; stderr goes to a pseudo-terminal when stderrIsTerminal.
CliRun RunCli(const std::vector<std::string>& args, bool stderrIsTerminal = false);

// How stderr's pseudo-terminal is set up and watched.
struct TerminalRun {
  unsigned short columns = 80;
  // Called whenever stderr has grown, with the program's pid, the terminal's
  // master side and all stderr so far.
  std::function<void(pid_t pid, int master, const std::string& err)> onOutput;
};
CliRun RunCliOnTerminal(const std::vector<std::string>& args, const TerminalRun& terminal);
