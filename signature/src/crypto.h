#pragma once

#include <array>
#include <cstddef>
#include <memory>

// The cryptography of a minisign check, over libgcrypt: the one place that knows it, so that
// Linux and Windows check with the same code.
namespace mardiko::crypto {

inline constexpr std::size_t kEd25519KeyBytes = 32;
inline constexpr std::size_t kEd25519SignatureBytes = 64;
inline constexpr std::size_t kBlake2b512Bytes = 64;

using Ed25519Key = std::array<unsigned char, kEd25519KeyBytes>;
using Ed25519Signature = std::array<unsigned char, kEd25519SignatureBytes>;
using Blake2b512Digest = std::array<unsigned char, kBlake2b512Bytes>;

// libgcrypt initialised once for the process (or found initialised by its owner); thread-safe.
// The functions below ask for it themselves.
bool Ready();

// BLAKE2b-512 over data handed in pieces.
class Blake2b512 {
 public:
  Blake2b512();
  ~Blake2b512();
  Blake2b512(const Blake2b512&) = delete;
  Blake2b512& operator=(const Blake2b512&) = delete;

  bool Started() const;  // false when libgcrypt refused the hash
  void Update(const unsigned char* data, std::size_t size);
  Blake2b512Digest Final();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Ed25519 (RFC 8032, without the cofactor) over message, refusing what a strict verifier refuses:
// a scalar that is not reduced, a small-order R, a public key that is not canonical or of small
// order.
bool VerifyEd25519(const Ed25519Signature& signature, const unsigned char* message, std::size_t size,
                   const Ed25519Key& key);

}  // namespace mardiko::crypto
