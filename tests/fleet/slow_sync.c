// Loaded into mardiko-cli with LD_PRELOAD: every sync of a file takes
// MARDIKO_SYNC_DELAY_MS milliseconds (50 when unset) longer, as on a slow disk.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>

static void Delay(void) {
  const char* text = getenv("MARDIKO_SYNC_DELAY_MS");
  const long ms = text != NULL ? atol(text) : 50;
  struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0) {
  }
}

int fdatasync(int fd) {
  Delay();
  int (*next)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  return next(fd);
}

int fsync(int fd) {
  Delay();
  int (*next)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  return next(fd);
}
