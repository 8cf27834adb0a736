#pragma once

#include <cstdio>
#include <string>

namespace mardiko::signature {

// fopen(path, "rb") as the program names its files; nullptr and errno on failure. One per
// system: open_file_posix.cpp, open_file_windows.cpp.
std::FILE* OpenForReading(const std::string& path);

}  // namespace mardiko::signature
