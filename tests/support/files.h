#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Whole files, byte for byte; a file that cannot be opened reads as empty.
std::string ReadWholeFile(const std::string& path);
std::vector<std::uint8_t> ReadBinaryFile(const std::string& path);
void WriteWholeFile(const std::string& path, std::string_view content);
