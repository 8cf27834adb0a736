// The signature check's Ed25519 against libsodium's (the check the Linux build made before it
// moved to libgcrypt, which Debian has for Linux only): the same answer for every signature,
// those that strict and lax verifiers disagree on included.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "crypto.h"

namespace {

using mardiko::crypto::Ed25519Key;
using mardiko::crypto::Ed25519Signature;
using mardiko::crypto::Verdict;

std::mt19937 g_random(20240601);  // the same cases every run

template <typename Bytes>
void Fill(Bytes& bytes) {
  for (auto& byte : bytes) byte = static_cast<unsigned char>(g_random());
}

struct Signed {
  Ed25519Key key{};
  Ed25519Signature signature{};
  std::vector<unsigned char> message;
};

Signed SignRandom(std::size_t size) {
  std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret{};
  Fill(seed);
  Signed s;
  crypto_sign_seed_keypair(s.key.data(), secret.data(), seed.data());
  s.message.resize(size);
  Fill(s.message);
  crypto_sign_detached(s.signature.data(), nullptr, s.message.data(), s.message.size(), secret.data());
  return s;
}

void ExpectAgreement(const Signed& s, const std::string& what) {
  const bool reference =
      crypto_sign_verify_detached(s.signature.data(), s.message.data(), s.message.size(), s.key.data()) == 0;
  EXPECT_EQ(mardiko::crypto::VerifyEd25519(s.signature, s.message.data(), s.message.size(), s.key),
            reference ? Verdict::Good : Verdict::Bad)
      << what << " (libsodium: " << (reference ? "good" : "bad") << ")";
}

using Scalar = std::array<unsigned char, 32>;

Scalar RandomScalar() {
  std::array<unsigned char, 64> wide{};
  Fill(wide);
  Scalar reduced{};
  crypto_core_ed25519_scalar_reduce(reduced.data(), wide.data());
  return reduced;
}

// H(R || A || M) mod the group order.
Scalar Challenge(const Signed& s) {
  std::array<unsigned char, 64> hash{};
  crypto_hash_sha512_state state;
  crypto_hash_sha512_init(&state);
  crypto_hash_sha512_update(&state, s.signature.data(), 32);
  crypto_hash_sha512_update(&state, s.key.data(), 32);
  crypto_hash_sha512_update(&state, s.message.data(), s.message.size());
  crypto_hash_sha512_final(&state, hash.data());
  Scalar h{};
  crypto_core_ed25519_scalar_reduce(h.data(), hash.data());
  return h;
}

// The neutral point's one encoding: x = 0, y = 1.
constexpr std::array<unsigned char, 32> kNeutral{1};

// A point of order 8.
constexpr std::array<unsigned char, 32> kTorsion{0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b,
                                                 0x76, 0x0d, 0x10, 0x67, 0x0f, 0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39,
                                                 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a};

TEST(Ed25519Reference, SignedMessagesAndEveryBitFlipped) {
  ASSERT_GE(sodium_init(), 0);
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{64}, std::size_t{70'000}}) {
    const Signed good = SignRandom(size);
    ExpectAgreement(good, "as signed, " + std::to_string(size) + " bytes");
    for (std::size_t bit = 0; bit < 8 * good.signature.size(); ++bit) {
      Signed flipped = good;
      flipped.signature[bit / 8] ^= static_cast<unsigned char>(1U << (bit % 8));
      ExpectAgreement(flipped, "signature bit " + std::to_string(bit));
    }
    for (std::size_t bit = 0; bit < 8 * good.key.size(); ++bit) {
      Signed flipped = good;
      flipped.key[bit / 8] ^= static_cast<unsigned char>(1U << (bit % 8));
      ExpectAgreement(flipped, "key bit " + std::to_string(bit));
    }
    if (size > 0) {
      Signed flipped = good;
      flipped.message.back() ^= 1;
      ExpectAgreement(flipped, "message changed");
    }
  }
}

TEST(Ed25519Reference, KeysAndPointsOfSmallOrder) {
  ASSERT_GE(sodium_init(), 0);
  const Signed good = SignRandom(32);
  // Every encoding of y below 32 and within 32 of p, with either sign, as key and as R (S zero:
  // what a forger with a small-order key would send).
  for (unsigned low = 0; low < 64; ++low) {
    for (const bool nearP : {false, true}) {
      for (const bool sign : {false, true}) {
        std::array<unsigned char, 32> point{};
        if (nearP) {
          point.fill(0xff);
          point[31] = 0x7f;
          point[0] = static_cast<unsigned char>(0xed - 32 + low);
        } else {
          point[0] = static_cast<unsigned char>(low);
        }
        if (sign) point[31] |= 0x80;
        const std::string what = std::string(nearP ? "p - 32 + " : "") + std::to_string(low) + (sign ? ", x odd" : "");
        Signed asKey = good;
        asKey.key = point;
        ExpectAgreement(asKey, "key " + what);
        Signed forged = asKey;
        std::copy(point.begin(), point.end(), forged.signature.begin());
        std::fill(forged.signature.begin() + 32, forged.signature.end(), 0);
        ExpectAgreement(forged, "key and R " + what + ", S zero");
        Signed asR = good;
        std::copy(point.begin(), point.end(), asR.signature.begin());
        ExpectAgreement(asR, "R " + what);
      }
    }
  }
}

// A key with a part of order 8 (A = [a]B + T) and signatures made with a: a check that multiplies
// by the cofactor takes them all; libsodium only those whose h is a multiple of 8.
TEST(Ed25519Reference, KeyWithATorsionPart) {
  ASSERT_GE(sodium_init(), 0);
  int accepted = 0;
  for (int round = 0; round < 48; ++round) {
    std::array<unsigned char, 64> wide{};
    std::array<unsigned char, 32> a{}, r{}, prime{};
    Fill(wide);
    crypto_core_ed25519_scalar_reduce(a.data(), wide.data());
    Fill(wide);
    crypto_core_ed25519_scalar_reduce(r.data(), wide.data());
    ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(prime.data(), a.data()), 0);
    Signed s;
    ASSERT_EQ(crypto_core_ed25519_add(s.key.data(), prime.data(), kTorsion.data()), 0);
    s.message.resize(20);
    Fill(s.message);
    ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(s.signature.data(), r.data()), 0);
    // S = r + H(R || A || M) a.
    const Scalar h = Challenge(s);
    Scalar ha{};
    crypto_core_ed25519_scalar_mul(ha.data(), h.data(), a.data());
    crypto_core_ed25519_scalar_add(s.signature.data() + 32, r.data(), ha.data());
    ExpectAgreement(s, "torsion key, round " + std::to_string(round));
    accepted += crypto_sign_verify_detached(s.signature.data(), s.message.data(), s.message.size(), s.key.data()) == 0;
  }
  EXPECT_GT(accepted, 0) << "no case where h is a multiple of 8: the rounds show nothing";
  EXPECT_LT(accepted, 48) << "no case that a cofactor check alone would take";
}

// Signatures that check out in the equation and that only one of the strict checks refuses:
// with that check gone, they pass for any file.
TEST(Ed25519Reference, ForgeriesThatOnlyTheSmallOrderChecksRefuse) {
  ASSERT_GE(sodium_init(), 0);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Signed s;
    s.message.resize(40);
    Fill(s.message);

    // The neutral point as the key: [h]A vanishes, so R = [S]B for any S.
    Signed neutralKey = s;
    neutralKey.key = kNeutral;
    const Scalar anyS = RandomScalar();
    ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(neutralKey.signature.data(), anyS.data()), 0);
    std::copy(anyS.begin(), anyS.end(), neutralKey.signature.begin() + 32);
    ExpectAgreement(neutralKey, "the neutral point as the key");

    // An honest key A = [a]B, and R the neutral point with S = h a: [S]B - [h]A is the neutral point.
    Signed neutralR = s;
    const Scalar a = RandomScalar();
    ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(neutralR.key.data(), a.data()), 0);
    std::copy(kNeutral.begin(), kNeutral.end(), neutralR.signature.begin());
    const Scalar h = Challenge(neutralR);
    crypto_core_ed25519_scalar_mul(neutralR.signature.data() + 32, h.data(), a.data());
    ExpectAgreement(neutralR, "the neutral point as R");
  }
}

// No signature reaches the canonical check (that would take the secret of a key whose y is at
// least p), so the predicate itself: y from p - 1 to 2^255 - 1, either sign, and a few near them.
TEST(Ed25519Reference, CanonicalPointIsYBelowP) {
  struct Row {
    unsigned char low;     // byte 0
    unsigned char middle;  // bytes 1 to 30
    unsigned char high;    // byte 31, sign bit clear
    bool canonical;
  };
  std::vector<Row> rows;
  for (unsigned low = 0xec; low <= 0xff; ++low)
    rows.push_back({static_cast<unsigned char>(low), 0xff, 0x7f, low < 0xed});
  rows.push_back({0xff, 0xfe, 0x7f, true});  // 2^255 - 1 with one middle bit clear
  rows.push_back({0xff, 0xff, 0x7e, true});  // and with one high bit clear
  rows.push_back({0x00, 0x00, 0x00, true});
  for (const Row& row : rows) {
    for (const bool sign : {false, true}) {
      std::array<unsigned char, 32> point{};
      point.fill(row.middle);
      point[0] = row.low;
      point[31] = static_cast<unsigned char>(row.high | (sign ? 0x80 : 0x00));
      EXPECT_EQ(mardiko::crypto::IsCanonicalPoint(point.data()), row.canonical)
          << "low byte " << unsigned{row.low} << ", middle " << unsigned{row.middle} << ", high " << unsigned{row.high}
          << (sign ? ", x odd" : "");
    }
  }
}

// The legacy form's check hashes the message as it comes: the same verdict whatever the pieces.
TEST(Ed25519Reference, MessageInPieces) {
  ASSERT_GE(sodium_init(), 0);
  const Signed good = SignRandom(150'000);
  Signed changed = good;
  changed.message[100'000] ^= 0x40;
  for (const std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{65'536}, good.message.size()}) {
    for (const Signed* s : {&good, static_cast<const Signed*>(&changed)}) {
      mardiko::crypto::Ed25519Verifier verifier(s->signature, s->key);
      ASSERT_TRUE(verifier.Started());
      for (std::size_t at = 0; at < s->message.size(); at += piece) {
        verifier.Update(s->message.data() + at, std::min(piece, s->message.size() - at));
      }
      EXPECT_EQ(verifier.Finish(), s == &good ? Verdict::Good : Verdict::Bad) << "pieces of " << piece;
    }
  }
}

}  // namespace
