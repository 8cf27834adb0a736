// Joins two serial lines byte for byte, both in raw mode: in the system test's
// guest, the gadget side of the USB link (/dev/ttyGS0) and the pty that
// mardiko-devsim plays the adapter on. Ends when either side hangs up, as it
// does when the gadget is unplugged or the simulator exits.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

int OpenRaw(const char* path) {
  const int fd = open(path, O_RDWR | O_NOCTTY);
  if (fd < 0) {
    std::fprintf(stderr, "mardiko-bytebridge: %s: %s\n", path, std::strerror(errno));
    return -1;
  }
  termios tio{};
  if (tcgetattr(fd, &tio) == 0) {
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL;
    tcsetattr(fd, TCSANOW, &tio);
  }
  return fd;
}

// Copies what is waiting on `from` to `to`; false once either side is gone.
bool Pump(int from, int to) {
  std::array<char, 512> buffer{};
  const ssize_t n = read(from, buffer.data(), buffer.size());
  if (n <= 0) return n < 0 && errno == EINTR;
  for (ssize_t done = 0; done < n;) {
    const ssize_t w = write(to, buffer.data() + done, static_cast<size_t>(n - done));
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += w;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mardiko-bytebridge LINE_A LINE_B\n");
    return 64;
  }
  const int a = OpenRaw(argv[1]);
  const int b = OpenRaw(argv[2]);
  if (a < 0 || b < 0) return 1;
  std::array<pollfd, 2> fds{{{a, POLLIN, 0}, {b, POLLIN, 0}}};
  for (;;) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    // Data first: the last answer before a hang-up must still get across.
    if ((fds[0].revents & POLLIN) != 0 && !Pump(a, b)) return 0;
    if ((fds[1].revents & POLLIN) != 0 && !Pump(b, a)) return 0;
    for (const pollfd& p : fds) {
      if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (p.revents & POLLIN) == 0) return 0;
    }
  }
}
