// Faults of the system a test process puts on itself with a seccomp filter: real failures of
// the calls the programs make, from this process on (and in its children).
#pragma once

// From here on this process can start no thread, as at a user's process limit: clone3 is
// "not there" (so the C library falls back to clone) and clone with CLONE_THREAD fails with
// EAGAIN. New processes still work. False where no filter can be set.
bool DenyNewThreads();

// From here on the system call nr fails with error. False where no filter can be set.
bool FailSystemCall(long nr, int error);
