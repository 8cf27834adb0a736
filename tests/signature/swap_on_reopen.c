// Loaded into mardiko-cli with LD_PRELOAD: the second time the program opens the
// file MARDIKO_SWAP_PATH, the file MARDIKO_SWAP_WITH is first renamed over it, as a
// writer replacing the file between two reads would. A program that opens the file
// once never sees the replacement. The number of opens so far is written to the file
// MARDIKO_SWAP_COUNT, so a test can tell that the watch on the file took hold.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int opens;

static void Opening(const char* path) {
  const char* watched = getenv("MARDIKO_SWAP_PATH");
  const char* with = getenv("MARDIKO_SWAP_WITH");
  if (path == NULL || watched == NULL || with == NULL || strcmp(path, watched) != 0) return;
  if (++opens == 2) rename(with, watched);
  const char* count = getenv("MARDIKO_SWAP_COUNT");
  FILE* out = count != NULL ? fopen(count, "w") : NULL;
  if (out != NULL) {
    fprintf(out, "%d\n", opens);
    fclose(out);
  }
}

static mode_t ModeOf(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(args, int) : 0;
}

#define OPEN_LIKE(name)                                                 \
  int name(const char* path, int flags, ...) {                          \
    va_list args;                                                       \
    va_start(args, flags);                                              \
    const mode_t mode = ModeOf(flags, args);                            \
    va_end(args);                                                       \
    Opening(path);                                                      \
    int (*next)(const char*, int, ...) = dlsym(RTLD_NEXT, #name);       \
    return next(path, flags, mode);                                     \
  }
OPEN_LIKE(open)
OPEN_LIKE(open64)

#define OPENAT_LIKE(name)                                               \
  int name(int dir, const char* path, int flags, ...) {                 \
    va_list args;                                                       \
    va_start(args, flags);                                              \
    const mode_t mode = ModeOf(flags, args);                            \
    va_end(args);                                                       \
    Opening(path);                                                      \
    int (*next)(int, const char*, int, ...) = dlsym(RTLD_NEXT, #name);  \
    return next(dir, path, flags, mode);                                \
  }
OPENAT_LIKE(openat)
OPENAT_LIKE(openat64)

#define FOPEN_LIKE(name)                                                \
  FILE* name(const char* path, const char* mode) {                      \
    Opening(path);                                                      \
    FILE* (*next)(const char*, const char*) = dlsym(RTLD_NEXT, #name);  \
    return next(path, mode);                                            \
  }
FOPEN_LIKE(fopen)
FOPEN_LIKE(fopen64)
