// A fuzz input read as what the simulated adapter answers: the operation, the kind and version
// replies, the closing byte, the final acknowledge, faults at answer points and where the line
// hangs up. Every byte string decodes to a script, so libFuzzer can mutate freely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "devsim/script.h"

enum class Operation { Download, VersionQuery };

struct AnswerScript {
  Operation operation = Operation::Download;
  devsim::Config config;
};

// A device that goes silent, or answers short, would cost the host a read time-out of 2.1 s; a
// fuzz run can't afford that, so both become a hang-up, which the host sees at once. The time-out
// paths themselves are covered by the fault matrix.
AnswerScript DecodeAnswerScript(const std::uint8_t* data, std::size_t size);

// Where the download is when an answer is due, in protocol order: bytes received times four, plus
// the order of the events at the same byte count (hang-up, acknowledge, closing byte, final).
std::uint64_t DownloadPosition(const devsim::Point& point);
std::uint64_t HangUpPosition(std::size_t bytesReceived);
