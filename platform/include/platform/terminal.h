#pragma once

#include <cstdio>
#include <string_view>

namespace mardiko {

// Makes the terminal that stream is connected to interpret escape sequences
// (ESC[K, ESC[nA) where it has to be asked to (a Windows console). False when
// stream is no terminal or its terminal can't do so; then draw without them.
bool EnableTerminalEscapes(std::FILE* stream);

// Writes text to the terminal stream is connected to in one write, after what the
// stream holds: a redrawn line then never shows half drawn, and a console takes it
// at the cost of one request.
void WriteToTerminal(std::FILE* stream, std::string_view text);

}  // namespace mardiko
