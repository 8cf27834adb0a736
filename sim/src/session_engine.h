// The session with one more way to end: idleAbort makes a session that has not yet received a byte
// return at once (PtyDevice uses it to pick up a new configuration).
#pragma once

#include <atomic>

#include "devsim/record.h"
#include "devsim/script.h"

namespace devsim {

class OpenWatch;

// watch (optional): the node's opens and closes (see OpenWatch).
Record RunSessionWithAbort(int fd, const Config& config, const std::atomic<bool>* stop,
                           const std::atomic<bool>* idleAbort, OpenWatch* watch);

}  // namespace devsim
