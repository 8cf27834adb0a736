#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mardiko {

// What the host sends after the kind reply, and how the version is shown, per
// kind code the adapter can answer. A label holds one "%s" for the version text.
struct FirmwareKind {
  std::uint8_t code;
  std::array<std::uint8_t, 8> followUp;  // the first followUpLength bytes are sent
  std::size_t followUpLength;
  std::string_view label;  // empty: chosen from the kind-4 list by the sub-kind
};

// nullptr when the kind code is not one of ours.
const FirmwareKind* FindFirmwareKind(std::uint8_t code);

// The label for kind 4, by the sub-kind byte of the version reply.
std::string_view Kind4Label(std::uint8_t subKind);

inline constexpr std::uint8_t kKindWithSubKinds = 4;

}  // namespace mardiko
