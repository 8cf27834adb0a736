#include "printable_text.h"

#include "platform/os_services.h"

namespace mardiko {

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
