#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A firmware file whose first 16 KB differ by address, with a byte above them that must never be
// sent, and those 16 KB as every adapter must receive them.
struct FleetFirmware {
  std::string text;
  std::vector<std::uint8_t> first16k;
};
FleetFirmware MakeFleetFirmware();
