#pragma once

#include <cstddef>
#include <string_view>

namespace mardiko {

// Length of the valid UTF-8 sequence at the start of text, 0 when there is none
// (overlong forms, surrogates and code points above U+10FFFF are not valid).
std::size_t Utf8SequenceLength(std::string_view text);

}  // namespace mardiko
