#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One Intel HEX record with its checksum, ending in a line feed.
std::string HexRecordLine(std::uint8_t type, std::uint16_t address, const std::vector<std::uint8_t>& data);

// The 16 KB download region as Intel HEX records of 16 bytes, every byte set, and an end
// record: the firmware file the benchmarks flash.
std::string FullDownloadRegionHex();
