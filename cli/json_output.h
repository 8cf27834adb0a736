#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace mardiko {

// The one JSON object each command prints with --json; keys keep the order they
// were added in, for people reading it.
using Json = nlohmann::ordered_json;

// A text of the program (a path, a node, a message) as a JSON string. Texts are
// 8-bit: valid UTF-8 is kept as it is, and each byte that is not part of a valid
// UTF-8 sequence stands for the character of the same number (Latin-1), so that
// no byte is lost and the output stays valid JSON.
Json JsonText(std::string_view text);

// The text, or null when there is none.
Json JsonTextOrNull(const std::optional<std::string>& text);

// Prints value on one line on standard output.
void PrintJson(const Json& value);

}  // namespace mardiko
