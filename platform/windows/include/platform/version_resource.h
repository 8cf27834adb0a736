#pragma once

#include "platform/about_lines.h"

namespace mardiko {

// The About lines from the version resource of the file fileName; both empty
// when it has none or it can't be read.
AboutLines ReadAboutLines(const char* fileName);

}  // namespace mardiko
