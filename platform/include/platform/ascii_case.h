#pragma once

#include <string_view>

namespace mardiko {

// Equal but for the case of the ASCII letters A-Z, as Windows compares module
// names, profile sections and keys, and version-block keys; other bytes (the
// ANSI code page's letters included) compare as they are, whatever the locale.
inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace mardiko
