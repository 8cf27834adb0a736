#include "minisign_format.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace mardiko::minisign {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kLegacyAlgorithm = "Ed";
constexpr std::string_view kPrehashedAlgorithm = "ED";
constexpr std::size_t kAlgorithmBytes = 2;

// Lines without their LF or CRLF; a NUL anywhere makes the text none of ours (minisign writes C strings).
std::optional<std::vector<std::string_view>> SplitLines(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // On a last line without LF, end is npos and substr takes the whole rest, so the line is still
    // kept.
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
  }
  // Blank lines after the last field are harmless; anything else is not.
  while (!lines.empty() && lines.back().empty()) {
    lines.pop_back();
  }
  return lines;
}

int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The standard Base64 of exactly out.size() bytes, as minisign writes it, and nothing else: padded
// with '=', the unused bits of the last digit zero, nothing before or after it.
template <std::size_t N>
bool DecodeExactly(std::string_view base64, std::array<unsigned char, N>& out) {
  constexpr std::size_t kPadding = (3 - N % 3) % 3;
  if (base64.size() != (N + 2) / 3 * 4 || base64.substr(base64.size() - kPadding) != std::string_view("==", kPadding)) {
    return false;
  }
  std::uint32_t bits = 0;
  std::size_t held = 0;  // bits in `bits` not yet written out
  std::size_t written = 0;
  for (const char c : base64.substr(0, base64.size() - kPadding)) {
    const int digit = Base64Digit(c);
    if (digit < 0) {
      return false;
    }
    bits = (bits << 6) | static_cast<std::uint32_t>(digit);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out[written++] = static_cast<unsigned char>(bits >> held);
      bits &= (1U << held) - 1;
    }
  }
  return written == N && bits == 0;
}

// The view borrows the bytes, so it must not outlive the caller's buffer.
std::string_view AlgorithmOf(const unsigned char* bytes) {
  return {reinterpret_cast<const char*>(bytes), kAlgorithmBytes};
}

}  // namespace

std::optional<PublicKey> ParsePublicKey(std::string_view text) {
  const auto lines = SplitLines(text);
  // The size is tested before the index, since an empty text gives no lines at all.
  if (!lines || lines->size() != 2 || !(*lines)[0].starts_with(kUntrustedPrefix)) {
    return std::nullopt;
  }
  // 2 + 8 + 32 = 42 bytes, which is 56 base64 characters.
  std::array<unsigned char, kAlgorithmBytes + kKeyIdBytes + kPublicKeyBytes> raw{};
  // Only "Ed" is accepted in a key file; "ED" tells signatures apart and is refused here.
  if (!DecodeExactly((*lines)[1], raw) || AlgorithmOf(raw.data()) != kLegacyAlgorithm) {
    return std::nullopt;
  }
  PublicKey key;
  std::memcpy(key.keyId.data(), raw.data() + kAlgorithmBytes, kKeyIdBytes);
  std::memcpy(key.key.data(), raw.data() + kAlgorithmBytes + kKeyIdBytes, kPublicKeyBytes);
  return key;
}

std::optional<Signature> ParseSignature(std::string_view text) {
  const auto lines = SplitLines(text);
  if (!lines || lines->size() != 4 || !(*lines)[0].starts_with(kUntrustedPrefix) ||
      !(*lines)[2].starts_with(kTrustedPrefix)) {
    return std::nullopt;
  }
  std::array<unsigned char, kAlgorithmBytes + kKeyIdBytes + kSignatureBytes> raw{};
  if (!DecodeExactly((*lines)[1], raw)) {
    return std::nullopt;
  }
  Signature signature;
  const std::string_view algorithm = AlgorithmOf(raw.data());
  if (algorithm == kPrehashedAlgorithm) {
    signature.algorithm = Algorithm::Prehashed;
  } else if (algorithm == kLegacyAlgorithm) {
    signature.algorithm = Algorithm::Legacy;
  } else {
    return std::nullopt;
  }
  std::memcpy(signature.keyId.data(), raw.data() + kAlgorithmBytes, kKeyIdBytes);
  std::memcpy(signature.signature.data(), raw.data() + kAlgorithmBytes + kKeyIdBytes, kSignatureBytes);
  // Copied, because the lines are views into the caller's text. Trailing spaces stay, as the
  // global signature covers the comment.
  signature.trustedComment = std::string((*lines)[2].substr(kTrustedPrefix.size()));
  if (!DecodeExactly((*lines)[3], signature.globalSignature)) {
    return std::nullopt;
  }
  return signature;
}

std::string KeyIdText(const KeyId& id) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string text;
  text.reserve(2 * id.size());
  // Counts down on an unsigned index without wrapping: the body sees 7 to 0. The id bytes 01 02 03
  // 04 05 06 07 08 give "0807060504030201".
  for (std::size_t i = id.size(); i-- > 0;) {
    text.push_back(kDigits[id[i] >> 4]);
    text.push_back(kDigits[id[i] & 0x0F]);
  }
  return text;
}

}  // namespace mardiko::minisign
