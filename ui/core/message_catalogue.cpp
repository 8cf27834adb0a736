#include "message_catalogue.h"

#include <array>

#include "device/messages.h"
#include "hexfile/messages.h"

namespace mardiko {

namespace {

constexpr std::array<std::string_view, 16> kWholeMessages = {
    kMsgSelectHexFile,     kMsgFileOpenError,  kMsgFileLengthError,  kMsgMemoryAllocationError,
    kMsgFileReadError,     kMsgSetupError,     kMsgCannotOpenPort,   kMsgGetCommStateError,
    kMsgSetCommStateError, kMsgSelfStartError, kMsgSelfProgramError, kMsgImageDataError,
    kMsgDownloadSuccess,   kMsgInterrupted,    kMsgWriteError,       kMsgReadError,
};

// "<prefix><line>." as RecordFaultMessage makes it.
constexpr std::array<std::string_view, 4> kLineMessagePrefixes = {
    kMsgBadCharacterInLine,
    kMsgTooShortInLine,
    kMsgBadCountInLine,
    kMsgBadChecksumInLine,
};

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "<message> (<detail>)", as a remote port's refusal reads.
std::string DetailSource(std::string_view message) {
  return std::string(message) + " (%1)";
}

}  // namespace

std::optional<CatalogueMessage> CatalogueMessageOf(std::string_view text) {
  for (const std::string_view whole : kWholeMessages) {
    if (text == whole) return CatalogueMessage{std::string(whole), {}};
  }
  for (const std::string_view prefix : kLineMessagePrefixes) {
    if (text.size() > prefix.size() + 1 && text.starts_with(prefix) && text.ends_with('.')) {
      const std::string_view line = text.substr(prefix.size(), text.size() - prefix.size() - 1);
      if (AllDigits(line)) return CatalogueMessage{std::string(prefix) + "%1.", std::string(line)};
    }
  }
  const std::string_view open = kMsgCannotOpenPort;
  if (text.size() > open.size() + 3 && text.starts_with(open) && text.substr(open.size(), 2) == " (" &&
      text.ends_with(')')) {
    return CatalogueMessage{DetailSource(open),
                            std::string(text.substr(open.size() + 2, text.size() - open.size() - 3))};
  }
  return std::nullopt;
}

std::vector<std::string> CatalogueMessageSources() {
  std::vector<std::string> sources(kWholeMessages.begin(), kWholeMessages.end());
  for (const std::string_view prefix : kLineMessagePrefixes) sources.push_back(std::string(prefix) + "%1.");
  sources.push_back(DetailSource(kMsgCannotOpenPort));
  return sources;
}

}  // namespace mardiko
