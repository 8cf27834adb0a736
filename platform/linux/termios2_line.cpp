// The kernel's termios2 lives here alone: <asm/termbits.h> redefines what glibc's
// <termios.h> declares, so no other file may include it.
#include "termios2_line.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstring>

namespace mardiko {

static_assert(sizeof(termios2) <= sizeof(LineSettings::raw));

namespace {

termios2 Load(const LineSettings& settings) {
  termios2 t{};
  std::memcpy(&t, settings.raw, sizeof t);
  return t;
}

void Store(LineSettings& settings, const termios2& t) {
  std::memset(settings.raw, 0, sizeof settings.raw);
  std::memcpy(settings.raw, &t, sizeof t);
}

}  // namespace

bool ReadLineSettings(int fd, LineSettings& settings) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  Store(settings, t);
  return true;
}

bool WriteLineSettings(int fd, const LineSettings& settings) {
  const termios2 t = Load(settings);
  return ioctl(fd, TCSETS2, &t) == 0;
}

std::uint32_t LineSpeed(const LineSettings& settings) {
  return Load(settings).c_ospeed;
}

void SetLineSpeed(LineSettings& settings, std::uint32_t speed) {
  termios2 t = Load(settings);
  // Clearing the input rate bits too makes the kernel take c_ispeed as given.
  t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ospeed = speed;
  t.c_ispeed = speed;
  Store(settings, t);
}

bool MakeLineRaw(int fd) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (ioctl(fd, TCSETS2, &t) != 0) return false;
  // A Windows COM port starts every open with empty buffers; a tty keeps what a
  // device sent after the last reply (an over-long answer), which the next
  // exchange would read as its own. Not examined: a driver without it still works.
  ioctl(fd, TCFLSH, TCIFLUSH);
  return true;
}

}  // namespace mardiko
