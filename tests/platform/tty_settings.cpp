/*
 * Reads a tty's settings from the kernel through termios2, giving no value when the ioctl fails.
 */
#include "tty_settings.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

std::optional<TtySettings> ReadTtySettings(int fd) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return std::nullopt;
  TtySettings s;
  s.iflag = t.c_iflag;
  s.oflag = t.c_oflag;
  s.lflag = t.c_lflag;
  s.cflagWithoutRate = t.c_cflag & ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  // The input rate's bits sit IBSHIFT above the output's; both must be BOTHER.
  s.customRates = (t.c_cflag & CBAUD) == BOTHER && ((t.c_cflag >> IBSHIFT) & CBAUD) == BOTHER;
  s.outputRate = t.c_ospeed;
  s.inputRate = t.c_ispeed;
  s.vmin = t.c_cc[VMIN];
  s.vtime = t.c_cc[VTIME];
  return s;
}
