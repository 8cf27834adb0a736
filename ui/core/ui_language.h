#pragma once

#include <span>
#include <string>
#include <string_view>

namespace mardiko {

// The languages the window speaks. English is the default and the fallback: its
// texts are the program's own, byte for byte; Japanese comes from the catalogue.
enum class UiLanguage { English, Japanese };

// Names the window's language whatever the locale: "ja" or "en" (an unknown
// value means English, the fallback). Unset or empty: the user's languages decide.
inline constexpr const char* kLanguageVariable = "MARDIKO_LANGUAGE";

// The window's language: the override when it is set, else the first of the
// user's languages, in their order of preference, that we know ("ja-JP",
// "ja_JP.UTF-8", "en", "C"); English when none is.
UiLanguage PickUiLanguage(const char* override, std::span<const std::string> preferred);

}  // namespace mardiko
