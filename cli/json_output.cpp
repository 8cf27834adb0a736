#include "json_output.h"

#include <cstdio>

#include "platform/utf8.h"

namespace mardiko {

Json JsonText(std::string_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  while (!text.empty()) {
    std::size_t length = Utf8SequenceLength(text);
    if (length > 0) {
      utf8.append(text.substr(0, length));
    } else {
      const auto c = static_cast<unsigned char>(text[0]);
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
      length = 1;
    }
    text.remove_prefix(length);
  }
  return utf8;
}

Json JsonTextOrNull(const std::optional<std::string>& text) {
  return text ? JsonText(*text) : Json(nullptr);
}

void PrintJson(const Json& value) {
  // Every text went through JsonText; replacing is only the last guard against
  // an exception for a stray byte.
  const std::string line = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::printf("%s\n", line.c_str());
}

}  // namespace mardiko
