#include "printable_text.h"

#include "platform/os_services.h"

#include <cstdio>

#include "utf8.h"

namespace mardiko {

namespace {

void AppendEscaped(std::string& out, unsigned char byte) {
  // Room for four characters, such as \x1b, and the terminating null.
  char text[5];
  std::snprintf(text, sizeof text, "\\x%02x", byte);
  out += text;
}

}  // namespace

std::string PrintableText(std::string_view text, bool escapeInvalidUtf8) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t length = Utf8SequenceLength(text);
    const auto lead = static_cast<unsigned char>(text[0]);
    const bool control = lead < 0x20 || lead == 0x7F;
    // U+0080..U+009F, the C1 controls, come as C2 80..C2 9F.
    const bool c1 = length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0;
    if ((length == 0 && escapeInvalidUtf8) || control) {
      AppendEscaped(out, lead);
      text.remove_prefix(1);
    } else if (c1) {
      // Both bytes are escaped: C2 9B comes out as \xc2\x9b.
      AppendEscaped(out, lead);
      AppendEscaped(out, static_cast<unsigned char>(text[1]));
      text.remove_prefix(2);
    } else {
      // A length of 0 marks an invalid byte that is to be kept; taking 1 keeps the loop advancing.
      const std::size_t take = length == 0 ? 1 : length;
      out.append(text.substr(0, take));
      text.remove_prefix(take);
    }
  }
  return out;
}

std::string TextFor(std::FILE* stream, std::string_view text) {
  return PrintableText(text, IsTerminal(stream));
}

std::string PrintableLines(std::string_view text) {
  std::string lines;
  for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
    lines += PrintableText(text.substr(0, end)) + "\n";
    text.remove_prefix(end + 1);
  }
  return lines + PrintableText(text);
}

}  // namespace mardiko
