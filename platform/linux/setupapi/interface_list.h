#pragma once

#include <string>
#include <vector>

// Device nodes of the present tty devices whose interface-class property equals
// classText (compared case-insensitively), sorted by node so that indexes are
// stable from one enumeration to the next. False when udev can't be asked.
bool ListInterfacePaths(const std::string& classText, std::vector<std::string>& paths);
