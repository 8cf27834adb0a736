#pragma once

#include <cstdio>

namespace mardiko {

// Makes the terminal that stream is connected to interpret escape sequences
// (ESC[K, ESC[nA) where it has to be asked to (a Windows console). False when
// stream is no terminal or its terminal can't do so; then draw without them.
bool EnableTerminalEscapes(std::FILE* stream);

}  // namespace mardiko
