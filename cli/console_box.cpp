/*
 * Keeps each message for Last(), and prints it on stderr too unless quiet.
 */
#include "console_box.h"

#include <cstdio>

namespace mardiko {

void ConsoleMessageBox::Show(std::string_view text) {
  messages_.emplace_back(text);
  if (!quiet_) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  }
}

}  // namespace mardiko
