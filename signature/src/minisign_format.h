#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The two text files minisign writes, taken apart; no cryptography here.
namespace mardiko::minisign {

inline constexpr std::size_t kKeyIdBytes = 8;
inline constexpr std::size_t kPublicKeyBytes = 32;  // Ed25519
inline constexpr std::size_t kSignatureBytes = 64;  // Ed25519
inline constexpr std::size_t kPrehashBytes = 64;    // BLAKE2b-512

using KeyId = std::array<unsigned char, kKeyIdBytes>;

struct PublicKey {
  KeyId keyId{};
  std::array<unsigned char, kPublicKeyBytes> key{};
};

enum class Algorithm {
  Legacy,     // "Ed": the signature is over the file itself
  Prehashed,  // "ED": over the file's BLAKE2b-512 hash
};

struct Signature {
  Algorithm algorithm = Algorithm::Prehashed;
  KeyId keyId{};
  std::array<unsigned char, kSignatureBytes> signature{};
  std::string trustedComment;
  // Over signature || trustedComment.
  std::array<unsigned char, kSignatureBytes> globalSignature{};
};

// nullopt for anything but a complete file of that kind (LF or CRLF line ends).
std::optional<PublicKey> ParsePublicKey(std::string_view text);
std::optional<Signature> ParseSignature(std::string_view text);

// As minisign prints it: the id's bytes read little-endian, 16 uppercase hex digits.
std::string KeyIdText(const KeyId& id);

}  // namespace mardiko::minisign
