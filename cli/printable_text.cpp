#include "printable_text.h"

#include "platform/os_services.h"

namespace mardiko {

std::string TextFor(std::FILE* stream, std::string_view text) {
  return PrintableText(text, IsTerminal(stream));
}

}  // namespace mardiko
