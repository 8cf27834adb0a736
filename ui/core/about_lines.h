#pragma once

#include <string>

// The two lines of the About box, from the version block of fileName: "MARDIKO
// Version " + Comments and LegalCopyright of the first translation. Both empty
// when the file, the block, the translation or Comments is missing; every
// failure is silent.
struct AboutLines {
  std::string version;
  std::string copyright;
};
AboutLines ReadAboutLines(const char* fileName);

// The lines of this program's own executable.
AboutLines ReadProgramAboutLines();
