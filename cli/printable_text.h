#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/printable_text.h"

namespace mardiko {

// The text for stream: control characters escaped wherever it goes, bytes that
// are no valid UTF-8 only on a terminal (a pipe or a file gets them as they
// came, for the program that reads them).
std::string TextFor(std::FILE* stream, std::string_view text);

// Each line of text made printable (PrintableText), the lines kept apart; no line end after the last.
std::string PrintableLines(std::string_view text);

}  // namespace mardiko
