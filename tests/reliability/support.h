// What the reliability tests share: a recording message box, a scratch folder, hex records, and
// the process's own resource figures.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/hex_record.h"
#include "support/recording_box.h"
#include "support/temp_dir.h"

inline constexpr std::string_view kHexEnd = ":00000001FF\n";

// A small firmware file and the first 16 KB of its image.
struct Firmware {
  std::string text;
  std::vector<std::uint8_t> first16k;
};
Firmware MakeFirmware();

int OpenDescriptorCount();   // entries of /proc/self/fd
std::int64_t ResidentKiB();  // VmRSS of this process
std::int64_t ElapsedMs(std::chrono::steady_clock::time_point since);

// The texts the operations show.
inline constexpr std::string_view kSelfStartError = "send self start cmd error.";
inline constexpr std::string_view kSelfProgramError = "download self program error.";
inline constexpr std::string_view kImageDataError = "download hex data error.";
inline constexpr std::string_view kSuccess = "success\nPlease exit this program and remove a USB cable.";
inline constexpr std::string_view kReadError = "Read error";
inline constexpr std::string_view kWriteError = "Write error";
inline constexpr std::string_view kCannotOpen = "Can not open Virtual UART COM driver";
