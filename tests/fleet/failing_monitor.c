// Loaded into mardiko-cli with LD_PRELOAD: every wait on a socket for news (the
// port monitor's, udev's or the testbed's) ends in POLLERR, as a monitor whose
// socket has failed does. Serial ports are ttys, and are left alone.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <poll.h>
#include <sys/stat.h>

int poll(struct pollfd* fds, nfds_t count, int timeout) {
  struct stat status;
  if (count == 1 && timeout > 0 && fds[0].events == POLLIN && fstat(fds[0].fd, &status) == 0 &&
      S_ISSOCK(status.st_mode)) {
    fds[0].revents = POLLERR;
    return 1;
  }
  int (*next)(struct pollfd*, nfds_t, int) = (int (*)(struct pollfd*, nfds_t, int))dlsym(RTLD_NEXT, "poll");
  return next(fds, count, timeout);
}
