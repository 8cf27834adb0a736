/*
 * Maps the kind code an adapter answers with to the follow-up bytes to send and the label its
 * version is shown under. The data are fixed tables, so the pointers and views handed out stay
 * valid for the whole program.
 */
#include "firmware_kinds.h"

namespace mardiko {

namespace {

constexpr std::array<FirmwareKind, 8> kFirmwareKindTable = {{
    {0, {0x00, 0xFF, 0x00, 0x01}, 4, "Halvin StarterKit F/W %s"},
    {1, {0x00, 0xFF, 0x00, 0x01}, 4, "Wendrel F/W %s"},
    {2, {0x00, 0xFF, 0x00, 0x19}, 4, "Dorvel OCD F/W %s"},
    {3, {0x00, 0x00, 0x00, 0x04, 0x00, 0x30, 0x0A, 0x00}, 8, "Corrin OCD F/W %s"},
    {kKindWithSubKinds, {0x00, 0xFF, 0x00, 0x01}, 4, {}},
    {5, {0x00, 0xFE, 0x00, 0x0A}, 4, "Quorra OCD F/W %s"},
    {10, {0x00, 0xFF, 0x00, 0x01}, 4, "Misel OCD F/W %s"},
    {11, {0x00, 0xFF, 0x00, 0x01}, 4, "Tavo OCD F/W %s"},
}};

// Sub-kinds 3 to 255 read as entry 1.
constexpr std::array<std::string_view, 3> kKind4Labels = {
    "Halvin OCD F/W %s",
    "Lunde OCD F/W %s",
    "Lunde/Pico OCD F/W %s",
};

}  // namespace

const FirmwareKind* FindFirmwareKind(std::uint8_t code) {
  // Codes are not positions: 10 sits at index 6, and 6 to 9 match no row and give nullptr.
  for (const FirmwareKind& kind : kFirmwareKindTable) {
    if (kind.code == code) return &kind;
  }
  return nullptr;
}

std::string_view Kind4Label(std::uint8_t subKind) {
  return subKind < kKind4Labels.size() ? kKind4Labels[subKind] : kKind4Labels[1];
}

}  // namespace mardiko
