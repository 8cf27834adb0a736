#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mardiko {

// The window's side of the message catalogue. The core libraries show their
// messages in English and know no language; a window finds here which text of
// the catalogue a message is, and translates that.

// The catalogue's context of the messages.
inline constexpr const char* kMessagesContext = "Messages";

struct CatalogueMessage {
  std::string source;    // the catalogue's source text; "%1" marks the argument
  std::string argument;  // a line number or a detail, as the message held it
};

// The catalogue entry of a message the core libraries show: a whole message, one
// that names its line ("checksum error in line 12."), or one with a detail
// ("Can not open Virtual UART COM driver (rfc2217://h:1: refused)"). Nothing for
// any other text (a version line is data).
std::optional<CatalogueMessage> CatalogueMessageOf(std::string_view text);

// Every source text of the messages context.
std::vector<std::string> CatalogueMessageSources();

}  // namespace mardiko
