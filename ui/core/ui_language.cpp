#include "ui_language.h"

#include <cctype>
#include <optional>

namespace mardiko {

namespace {

// The primary language of a tag in any of the usual spellings, lower-cased:
// "ja-JP", "ja_JP.UTF-8", "en@euro", "C.UTF-8".
std::string PrimaryOf(std::string_view tag) {
  std::string primary;
  for (const char c : tag) {
    if (c == '-' || c == '_' || c == '.' || c == '@') break;
    primary += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return primary;
}

std::optional<UiLanguage> KnownLanguage(std::string_view tag) {
  const std::string primary = PrimaryOf(tag);
  if (primary == "ja") return UiLanguage::Japanese;
  if (primary == "en" || primary == "c" || primary == "posix") return UiLanguage::English;
  return std::nullopt;
}

}  // namespace

UiLanguage PickUiLanguage(const char* override, std::span<const std::string> preferred) {
  if (override != nullptr && *override != '\0') return KnownLanguage(override).value_or(UiLanguage::English);
  for (const std::string& tag : preferred) {
    if (const std::optional<UiLanguage> known = KnownLanguage(tag)) return *known;
  }
  return UiLanguage::English;
}

}  // namespace mardiko
