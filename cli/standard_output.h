#pragma once

#include <string>

namespace mardiko {

// Whether everything printed on standard output got there: stdio drops a failed
// write without a word (a full disk, a pipe whose reader has gone, a shared
// non-blocking descriptor left full), and a caller would see only the exit code.
// Flushes stdout; empty when nothing failed, else why it did.
std::string StandardOutputFailure();

}  // namespace mardiko
