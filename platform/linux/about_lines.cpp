// Linux executables carry no version resource: the lines come from the version
// constants the build compiles in (the same ones that make the Windows resource).
#include "platform/about_lines.h"

#include "mardiko_version.h"

namespace mardiko {

AboutLines ProgramAboutLines() {
  return AboutLines{std::string("MARDIKO Version ") + MARDIKO_COMMENTS, MARDIKO_COPYRIGHT};
}

}  // namespace mardiko
