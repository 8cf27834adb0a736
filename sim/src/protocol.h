// The adapter's side of the wire protocol, written down here on its own: nothing is shared with the
// host's code, so a wrong byte on either side shows up as a failing test.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace devsim::protocol {

inline constexpr size_t kCommandSize = 4;  // self start command and kind request
inline constexpr uint8_t kSelfStartCommandCode = 0xBB;
inline constexpr std::array<uint8_t, 2> kSelfStartCode = {0x5A, 0xC3};  // the program's self start code
inline constexpr std::array<uint8_t, 4> kKindRequest = {0x00, 0xCE, 0x00, 0x00};

inline constexpr size_t kChunkSize = 64;
inline constexpr int kSelfProgramChunks = 14;  // 896 bytes
inline constexpr int kImageChunks = 256;       // 16384 bytes
inline constexpr size_t kSelfProgramSize = kChunkSize * kSelfProgramChunks;
inline constexpr size_t kImageSize = kChunkSize * kImageChunks;

inline constexpr uint8_t kAccept = 0x00;

inline constexpr size_t kVersionReplySize = 52;
inline constexpr size_t kVersionTextOffset = 4;
inline constexpr size_t kVersionTextSize = 48;
inline constexpr size_t kSubKindOffset = 25;  // inside the text area
// Bytes 0..3 of the version reply are not examined by a host; they are not text either, so a host
// that takes the text from the wrong offset shows it.
inline constexpr std::array<uint8_t, 4> kVersionReplyHead = {0xA5, 0x5A, 0xA5, 0x5A};

// The follow-up command the device expects after its kind reply; nullopt for a kind it does not
// have (the host must then stop).
std::optional<std::vector<uint8_t>> FollowUpFor(int kind);

}  // namespace devsim::protocol
