#pragma once

#include <cstddef>

// How this system's paths end at their folder; one implementation per OS.

// Bytes of the longest path, terminator included.
std::size_t MaxPathBytes();

// Ends the zero-terminated path at its last folder separator, leaving the
// folder; a path without one stays whole.
void CutAtLastFolderSeparator(char* path);
