// Writes a file so that readers see either the old content or all of the new one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace devsim_tool {

// Returns an error text, empty on success.
std::string SaveAtomically(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace devsim_tool
