#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "hexfile/records.h"

namespace mardiko {

// Every text the image loader shows, defined once.
inline constexpr std::string_view kMsgSelectHexFile = "Please select hex file.";
inline constexpr std::string_view kMsgFileOpenError = "file open error.";
inline constexpr std::string_view kMsgFileLengthError = "_filelength error.";
inline constexpr std::string_view kMsgMemoryAllocationError = "Memory allocation error.";
// A read that fails part way would otherwise leave a truncated image.
inline constexpr std::string_view kMsgFileReadError = "file read error.";

// A record that fails its check names its line: "<text><line>.".
inline constexpr std::string_view kMsgBadCharacterInLine = "invalid character in line ";
inline constexpr std::string_view kMsgTooShortInLine = "record too short in line ";
inline constexpr std::string_view kMsgBadCountInLine = "count error in line ";
inline constexpr std::string_view kMsgBadChecksumInLine = "checksum error in line ";

// The message for a record fault in the 1-based file line; empty for RecordFault::None.
std::string RecordFaultMessage(RecordFault fault, std::uint64_t line);

}  // namespace mardiko
