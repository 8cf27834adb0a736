#pragma once

#include <string>

namespace mardiko {

// The two lines of the About box: "MARDIKO Version " followed by the program's
// comments (version and date), and its copyright line. Both empty where the
// system can't tell them.
struct AboutLines {
  std::string version;
  std::string copyright;
};

AboutLines ProgramAboutLines();

}  // namespace mardiko
