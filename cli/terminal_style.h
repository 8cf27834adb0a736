#pragma once

#include <cstdio>

namespace mardiko {

// Whether redrawing on stream may use escape sequences: it is a terminal, TERM
// is not "dumb", and the console takes them (switched on where it must be).
bool TerminalTakesEscapes(std::FILE* stream);

}  // namespace mardiko
