#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>

// The cryptography of a minisign check, over libgcrypt: the one place that knows it, so that
// Linux and Windows check with the same code.
namespace mardiko::crypto {

inline constexpr std::size_t kEd25519KeyBytes = 32;
inline constexpr std::size_t kEd25519SignatureBytes = 64;
inline constexpr std::size_t kBlake2b512Bytes = 64;

using Ed25519Key = std::array<unsigned char, kEd25519KeyBytes>;
using Ed25519Signature = std::array<unsigned char, kEd25519SignatureBytes>;
using Blake2b512Digest = std::array<unsigned char, kBlake2b512Bytes>;

// A signature check's answer: Unavailable when libgcrypt failed, so that no answer was found.
enum class Verdict { Good, Bad, Unavailable };

// libgcrypt initialised once for the process (or found initialised by its owner), and able to do
// what a check needs: Ed25519's curve, BLAKE2b-512 and SHA-512 (a FIPS mode refuses the first
// two). Thread-safe. The functions below ask for it themselves.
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
  std::optional<Blake2b512Digest> Final();  // none when libgcrypt gave no digest

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Ed25519 (RFC 8032, without the cofactor) over a message handed in pieces, refusing what a
// strict verifier refuses: a scalar that is not reduced, a small-order R, a public key that is
// not canonical or of small order. R and the key begin the hash, so no piece is kept.
class Ed25519Verifier {
 public:
  Ed25519Verifier(const Ed25519Signature& signature, const Ed25519Key& key);
  ~Ed25519Verifier();
  Ed25519Verifier(const Ed25519Verifier&) = delete;
  Ed25519Verifier& operator=(const Ed25519Verifier&) = delete;

  bool Started() const;  // false when libgcrypt refused the hash
  void Update(const unsigned char* data, std::size_t size);
  Verdict Finish();  // once

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The same over a message in one piece.
Verdict VerifyEd25519(const Ed25519Signature& signature, const unsigned char* message, std::size_t size,
                      const Ed25519Key& key);

// Whether y is below p = 2^255 - 19, the sign bit left out. Named here for its test only: no
// signature can show it, as nobody knows the secret of a key whose y is p + 2 or beyond.
bool IsCanonicalPoint(const unsigned char* point);

}  // namespace mardiko::crypto
