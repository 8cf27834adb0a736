/*
 * Maps a kind code to the exact bytes the session then expects from the host; several kinds share
 * one follow-up, and kind 3 has eight bytes instead of four.
 */
#include "protocol.h"

namespace devsim::protocol {

std::optional<std::vector<uint8_t>> FollowUpFor(int kind) {
  switch (kind) {
    case 0:
    case 1:
    case 4:
    case 10:
    case 11:
      return std::vector<uint8_t>{0x00, 0xFF, 0x00, 0x01};
    case 2:
      return std::vector<uint8_t>{0x00, 0xFF, 0x00, 0x19};
    case 3:
      return std::vector<uint8_t>{0x00, 0x00, 0x00, 0x04, 0x00, 0x30, 0x0A, 0x00};
    case 5:
      return std::vector<uint8_t>{0x00, 0xFE, 0x00, 0x0A};
    default:
      return std::nullopt;
  }
}

}  // namespace devsim::protocol
