#pragma once

#include <cstddef>

namespace mardiko {

// Where this system's paths end at their folder, as the file dialog's start
// folder wants it; one implementation per OS.

// Ends the zero-terminated path at its last folder separator, leaving the
// folder; a path without one stays whole.
void CutAtLastFolderSeparator(char* path);

}  // namespace mardiko
