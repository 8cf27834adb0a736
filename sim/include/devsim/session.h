// Plays the adapter on one descriptor for one session.
#pragma once

#include <atomic>

#include "devsim/record.h"
#include "devsim/script.h"

namespace devsim {

// Plays the device on fd (a pty master, or the device end of a umockdev node) for one session and
// returns what it saw. Blocks. fd is put into non-blocking mode and is never closed here.
//
// Until the first byte, a hung-up line (EIO or POLLHUP: no slave open yet) means "no host yet" and
// the session waits; after it, it means the host has gone and the session ends. A session also ends
// when its protocol has been answered to the end, after the stop grace of an answer that stops the
// host, when the script hangs up (Record::hungUp: the caller must close fd so the host sees it), or
// when *stop becomes true (checked at least every 50 ms). Each call uses only its own state.
Record RunSession(int fd, const Config& config, const std::atomic<bool>* stop = nullptr);

}  // namespace devsim
