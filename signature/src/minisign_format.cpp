/*
 * Takes the text of a minisign public key or signature file apart into fixed-size fields, or gives
 * nullopt. Both parsers go the same way: split the lines, check their number and comment prefixes,
 * decode the base64 into a buffer of the exact size, then slice it into algorithm, key id and
 * payload. A parsed result is only well formed; whether the signature holds is for the caller to
 * find out.
 */
#include "minisign_format.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace mardiko::minisign {
namespace {

// The header spells these sizes out and so needs no sodium.h; a libsodium with other sizes stops
// the build here.
static_assert(kPublicKeyBytes == crypto_sign_PUBLICKEYBYTES);
static_assert(kSignatureBytes == crypto_sign_BYTES);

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

// Base64 of exactly out.size() bytes and nothing after it.
template <std::size_t N>
bool DecodeExactly(std::string_view base64, std::array<unsigned char, N>& out) {
  std::size_t length = 0;
  const char* end = nullptr;
  // No characters to ignore are given, so a space or other stray character stops the decoder and
  // leaves end pointing at it. Too many bytes for out make the call fail.
  if (sodium_base642bin(out.data(), out.size(), base64.data(), base64.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return false;
  }
  // The length catches text that is too short, the end pointer text that goes on after the base64.
  return length == N && end == base64.data() + base64.size();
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
