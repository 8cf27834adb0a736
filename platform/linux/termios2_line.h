#pragma once

#include <cstdint>

namespace mardiko {

// A tty's line settings as the kernel keeps them (struct termios2), held as
// opaque bytes so that only termios2_line.cpp includes the kernel's termios
// header, which can't live beside glibc's <termios.h>.
struct LineSettings {
  alignas(8) unsigned char raw[64];
};

bool ReadLineSettings(int fd, LineSettings& settings);         // TCGETS2; errno on failure
bool WriteLineSettings(int fd, const LineSettings& settings);  // TCSETS2; errno on failure
std::uint32_t LineSpeed(const LineSettings& settings);         // output rate, bits per second
// Any rate, standard or not: BOTHER with the same value in both directions.
void SetLineSpeed(LineSettings& settings, std::uint32_t speed);
// Raw 8-bit mode with VMIN 0 / VTIME 0, so read() never waits: the port layer
// does its own waiting with poll().
bool MakeLineRaw(int fd);

}  // namespace mardiko
