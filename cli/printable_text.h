#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace mardiko {

// Text that came from a device or the system (a USB serial number, a version
// text, a port) as it may go to a terminal: control characters, C1 controls
// and bytes that are no valid UTF-8 appear as \xNN, so that such a text can't
// move the cursor or colour the terminal. Everything else is kept as it is.
std::string PrintableText(std::string_view text, bool escapeInvalidUtf8 = true);

// The text for stream: control characters escaped wherever it goes, bytes that
// are no valid UTF-8 only on a terminal (a pipe or a file gets them as they
// came, for the program that reads them).
std::string TextFor(std::FILE* stream, std::string_view text);

// Each line of text made printable (PrintableText), the lines kept apart; no line end after the last.
std::string PrintableLines(std::string_view text);

}  // namespace mardiko
