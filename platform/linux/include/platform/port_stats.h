#pragma once

#include <cstdint>

#include "platform/win32.h"

// Calls and bytes counted on one port handle since it was opened, so tests and
// benchmarks can check how a transfer used the port. A handle that is not an open
// port gives all zeros.
struct PortIoCounters {
  std::uint64_t readCalls;
  std::uint64_t writeCalls;
  std::uint64_t bytesRead;
  std::uint64_t bytesWritten;
};

PortIoCounters GetPortIoCounters(HANDLE port);
