#pragma once

#include <cstdint>
#include <optional>

// A tty's settings as the kernel keeps them, read with TCGETS2 (on a pty's
// master end: those of its slave, which the port layer set). Apart from this
// file's source, so that the tests may include <termios.h> beside it.
struct TtySettings {
  std::uint32_t iflag = 0;
  std::uint32_t oflag = 0;
  std::uint32_t lflag = 0;
  std::uint32_t cflagWithoutRate = 0;  // c_cflag less the output and input rate bits
  bool customRates = false;            // BOTHER for both directions: the rates below stand as they are
  std::uint32_t outputRate = 0;
  std::uint32_t inputRate = 0;
  unsigned vmin = 0;
  unsigned vtime = 0;
};

std::optional<TtySettings> ReadTtySettings(int fd);
