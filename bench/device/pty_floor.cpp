/*
 * Plays both ends of a stop-and-wait exchange on a pseudo-terminal: a thread on the master takes
 * 64 bytes and writes back a zero, while Exchange() sends from the slave and blocks for that byte.
 * The thread runs from constructor to destructor, which ends it through a pipe.
 */
#include "pty_floor.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace {

void MakeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) throw std::runtime_error("tcgetattr");
  cfmakeraw(&t);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &t) != 0) throw std::runtime_error("tcsetattr");
}

// Reads exactly n bytes, waiting as long as it takes; false on end or error.
bool ReadFull(int fd, std::uint8_t* buf, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = read(fd, buf + got, n - got);
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace

PtyEcho::PtyEcho(bool imageFinalAck) {
  if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
  // Raw before any byte flows: in line mode the terminal would hold back an ack that no newline
  // follows.
  MakeRaw(slave_);
  if (pipe(stopPipe_) != 0) throw std::runtime_error("pipe");
  answerer_ = std::thread([master = master_, stop = stopPipe_[0], imageFinalAck] {
    std::array<std::uint8_t, 64> chunk{};
    const std::array<std::uint8_t, 2> acks = {0, 0};
    for (unsigned chunks = 1;; ++chunks) {
      std::array<pollfd, 2> fds{{{master, POLLIN, 0}, {stop, POLLIN, 0}}};
      if (poll(fds.data(), fds.size(), -1) < 0) return;
      // Checked before the data, so a stop wins over a waiting chunk.
      if (fds[1].revents != 0) return;
      if (!ReadFull(master, chunk.data(), chunk.size())) return;
      // Counted from 1 across transfers: chunks 256 and 512 get two zeros, 257 one.
      const std::size_t n = imageFinalAck && chunks % 256 == 0 ? 2 : 1;
      if (write(master, acks.data(), n) != static_cast<ssize_t>(n)) return;
    }
  });
}

PtyEcho::~PtyEcho() {
  const char stop = 1;
  (void)!write(stopPipe_[1], &stop, 1);
  // Joined before closing, since the thread still uses master_ and the pipe's read end.
  answerer_.join();
  for (int fd : {master_, slave_, stopPipe_[0], stopPipe_[1]}) close(fd);
}

std::string PtyEcho::SlavePath() const {
  return ptsname(master_);
}

bool PtyEcho::Exchange() {
  std::array<std::uint8_t, 64> chunk{};
  if (write(slave_, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) return false;
  std::uint8_t ack = 0xFF;
  return ReadFull(slave_, &ack, 1) && ack == 0;
}
