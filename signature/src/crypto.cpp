/*
 * Checks Ed25519 signatures and computes BLAKE2b-512 digests on top of libgcrypt. Both hashing
 * classes ask Ready first, then open a libgcrypt handle, and a refused handle stays null, which
 * the later calls test instead of throwing. The verifier hashes R and the key when it is made and
 * the message as it arrives. Its Finish then screens the raw bytes, decodes the key, computes the
 * R it expects and compares encodings. The small helpers above the classes convert between
 * little-endian bytes and libgcrypt numbers, and the owning pointers release libgcrypt objects on
 * each early return.
 */
#include "crypto.h"

#include <gcrypt.h>

#include <algorithm>
#include <optional>
#include <type_traits>
#include <vector>

namespace mardiko::crypto {
namespace {

struct MpiRelease {
  void operator()(gcry_mpi_t mpi) const { gcry_mpi_release(mpi); }
};
using Mpi = std::unique_ptr<std::remove_pointer_t<gcry_mpi_t>, MpiRelease>;
struct PointRelease {
  void operator()(gcry_mpi_point_t point) const { gcry_mpi_point_release(point); }
};
using Point = std::unique_ptr<std::remove_pointer_t<gcry_mpi_point_t>, PointRelease>;
struct ContextRelease {
  void operator()(gcry_ctx_t context) const { gcry_ctx_release(context); }
};
using Context = std::unique_ptr<std::remove_pointer_t<gcry_ctx_t>, ContextRelease>;
struct HashClose {
  void operator()(gcry_md_hd_t handle) const { gcry_md_close(handle); }
};
using Hash = std::unique_ptr<std::remove_pointer_t<gcry_md_hd_t>, HashClose>;

using Encoding = std::array<unsigned char, 32>;

// The number that size little-endian bytes give; null when libgcrypt refuses it.
Mpi LittleEndian(const unsigned char* bytes, std::size_t size) {
  // A null pointer comes from gcry_md_read when there is no digest; handing it on as a null number
  // lets Finish test for it together with its other values.
  if (bytes == nullptr) return nullptr;
  // GCRYMPI_FMT_USG reads the most significant byte first, so the bytes are turned around: 01 02
  // becomes 02 01, the number 513.
  std::vector<unsigned char> bigEndian(bytes, bytes + size);
  std::reverse(bigEndian.begin(), bigEndian.end());
  gcry_mpi_t value = nullptr;
  if (gcry_mpi_scan(&value, GCRYMPI_FMT_USG, bigEndian.data(), bigEndian.size(), nullptr) != 0) return nullptr;
  return Mpi(value);
}

// A point's one encoding: y little-endian, the top bit the parity of x.
std::optional<Encoding> Encode(gcry_mpi_point_t point, gcry_ctx_t curve) {
  const Mpi x(gcry_mpi_new(0));
  const Mpi y(gcry_mpi_new(0));
  // Curve arithmetic leaves the point in projective form; an encoding needs the affine x and y.
  if (gcry_mpi_ec_get_affine(x.get(), y.get(), point, curve) != 0) return std::nullopt;
  Encoding encoding{};
  std::size_t written = 0;
  // The print leaves out leading zero bytes, so written may be below 32. For y = 1 it is 1: the
  // byte 01 moves to index 31, indices 0 to 30 are cleared, and the reversal gives 01 00 ... 00.
  if (gcry_mpi_print(GCRYMPI_FMT_USG, encoding.data(), encoding.size(), &written, y.get()) != 0) return std::nullopt;
  // Big-endian in its first `written` bytes: right-aligned, then turned around.
  std::copy_backward(encoding.begin(), encoding.begin() + static_cast<std::ptrdiff_t>(written), encoding.end());
  // Runs after the copy, because the printed bytes still stand at the front and would otherwise
  // end up in the number.
  std::fill(encoding.begin(), encoding.end() - static_cast<std::ptrdiff_t>(written), 0);
  std::reverse(encoding.begin(), encoding.end());
  // y is below 2^255, so bit 255 is free to carry the parity of x.
  if (gcry_mpi_test_bit(x.get(), 0) != 0) encoding[31] |= 0x80;
  return encoding;
}

// Builds a little-endian number whose 30 inner bytes are alike; Filled(0xed, 0xff, 0x7f) is 2^255
// - 19, which is p itself.
constexpr Encoding Filled(unsigned char first, unsigned char middle, unsigned char last) {
  Encoding bytes{};
  bytes[0] = first;
  for (std::size_t i = 1; i + 1 < bytes.size(); ++i) bytes[i] = middle;
  bytes[bytes.size() - 1] = last;
  return bytes;
}

// Every encoding of a point of order 1, 2, 4 or 8, the x sign bit left out: y = 0, y = 1, the two
// y of the points of order 8, and y = p - 1, p and p + 1.
constexpr std::array<Encoding, 7> kSmallOrder{
    Filled(0x00, 0x00, 0x00),
    Filled(0x01, 0x00, 0x00),
    Encoding{0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
             0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
    Encoding{0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
             0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
    Filled(0xec, 0xff, 0x7f),
    Filled(0xed, 0xff, 0x7f),
    Filled(0xee, 0xff, 0x7f),
};

// The order of the base point, little-endian.
constexpr Encoding kGroupOrder{0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                               0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// Needs 32 readable bytes. The sign bit is masked off because the table leaves it out, so 01 00
// ... 00 and 01 00 ... 80 both match the entry for y = 1.
bool HasSmallOrder(const unsigned char* point) {
  for (const Encoding& known : kSmallOrder) {
    bool same = (point[31] & 0x7f) == known[31];
    for (std::size_t i = 0; same && i < 31; ++i) same = point[i] == known[i];
    if (same) return true;
  }
  return false;
}

// Compares from the most significant byte down, and the first difference decides. With 0x10 on
// top, zeros down to index 16 and 0x13 at index 15, the scalar is below the order, which has 0x14
// there.
bool IsReducedScalar(const unsigned char* scalar) {
  for (std::size_t i = kGroupOrder.size(); i-- > 0;) {
    if (scalar[i] != kGroupOrder[i]) return scalar[i] < kGroupOrder[i];
  }
  return false;  // equal to the order
}

}  // namespace

// p is ed ff ... ff 7f in little-endian, so a y reaches p only if its top seven bits and inner
// bytes are all ones and its lowest byte is at least 0xed. A lowest byte of 0xec gives p - 1 and
// passes; 0xed gives p and fails.
bool IsCanonicalPoint(const unsigned char* point) {
  if ((point[31] & 0x7f) != 0x7f || point[0] < 0xed) return true;
  for (std::size_t i = 1; i < 31; ++i) {
    if (point[i] != 0xff) return true;
  }
  return false;
}

bool Ready() {
  // A static local is initialised once even when several threads arrive together, and its answer,
  // a failure included, holds for the rest of the process.
  static const bool ready = [] {
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P) == 0) {         // else the program's own set-up
      if (gcry_check_version(GCRYPT_VERSION) == nullptr) return false;  // older than our headers
      // Only public keys and signatures pass through: no secure memory, and none of its warnings.
      gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
      gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
    // Asked once, so that a library that refuses them (in FIPS mode, say) refuses every file
    // alike and up front, not as a bad signature when the verdict is due.
    gcry_ctx_t curve = nullptr;
    if (gcry_mpi_ec_new(&curve, nullptr, "Ed25519") != 0) return false;
    gcry_ctx_release(curve);
    for (const int algorithm : {GCRY_MD_BLAKE2B_512, GCRY_MD_SHA512}) {
      gcry_md_hd_t handle = nullptr;
      if (gcry_md_open(&handle, algorithm, 0) != 0) return false;
      gcry_md_close(handle);
    }
    return true;
  }();
  return ready;
}

struct Blake2b512::State {
  gcry_md_hd_t handle = nullptr;
};

Blake2b512::Blake2b512() : state_(std::make_unique<State>()) {
  // Ready comes first, since libgcrypt must be initialised before a hash is opened. The null
  // handle on failure is what Started, Update and Final look at.
  if (!Ready() || gcry_md_open(&state_->handle, GCRY_MD_BLAKE2B_512, 0) != 0) state_->handle = nullptr;
}

Blake2b512::~Blake2b512() {
  gcry_md_close(state_->handle);
}

bool Blake2b512::Started() const {
  return state_->handle != nullptr;
}

void Blake2b512::Update(const unsigned char* data, std::size_t size) {
  if (state_->handle != nullptr && size > 0) gcry_md_write(state_->handle, data, size);
}

std::optional<Blake2b512Digest> Blake2b512::Final() {
  if (state_->handle == nullptr) return std::nullopt;
  // Reading the digest also finalises the hash, so no data may be added afterwards. The result
  // lies in the handle's own memory and is copied out before the handle is closed.
  const unsigned char* result = gcry_md_read(state_->handle, GCRY_MD_BLAKE2B_512);
  if (result == nullptr) return std::nullopt;
  Blake2b512Digest digest{};
  std::copy(result, result + digest.size(), digest.begin());
  return digest;
}

struct Ed25519Verifier::State {
  Ed25519Signature signature{};
  Ed25519Key key{};
  Hash hash;  // SHA-512(R || A || message); null when libgcrypt refused it
};

Ed25519Verifier::Ed25519Verifier(const Ed25519Signature& signature, const Ed25519Key& key)
    : state_(std::make_unique<State>()) {
  state_->signature = signature;
  state_->key = key;
  gcry_md_hd_t handle = nullptr;
  // Returning here leaves hash null: Started is then false, Update does nothing and Finish answers
  // Unavailable.
  if (!Ready() || gcry_md_open(&handle, GCRY_MD_SHA512, 0) != 0) return;
  state_->hash.reset(handle);
  // Only R, the first half of the signature, goes into the hash; the second half is the scalar S,
  // which Finish uses.
  gcry_md_write(handle, signature.data(), 32);
  gcry_md_write(handle, key.data(), key.size());
}

// Defined here, where State is complete, as the unique_ptr needs that to delete it.
Ed25519Verifier::~Ed25519Verifier() = default;

bool Ed25519Verifier::Started() const {
  return state_->hash != nullptr;
}

void Ed25519Verifier::Update(const unsigned char* data, std::size_t size) {
  if (state_->hash && size > 0) gcry_md_write(state_->hash.get(), data, size);
}

Verdict Ed25519Verifier::Finish() {
  const State& st = *state_;
  if (!st.hash) return Verdict::Unavailable;
  const unsigned char* r = st.signature.data();
  const unsigned char* s = st.signature.data() + 32;
  const unsigned char* key = st.key.data();
  // These tests need only the bytes, so they run before any curve work. S plus the group order
  // would satisfy the same equation, hence the demand for a reduced S.
  if (!IsReducedScalar(s) || HasSmallOrder(r) || !IsCanonicalPoint(key) || HasSmallOrder(key)) return Verdict::Bad;
  gcry_ctx_t curveContext = nullptr;
  if (gcry_mpi_ec_new(&curveContext, nullptr, "Ed25519") != 0) return Verdict::Unavailable;
  const Context curve(curveContext);
  // The length is given in bits: 8 * 32 = 256.
  const Mpi encodedKey(gcry_mpi_set_opaque_copy(nullptr, key, 8 * kEd25519KeyBytes));
  if (!encodedKey) return Verdict::Unavailable;
  const Point a(gcry_mpi_point_new(0));
  if (gcry_mpi_ec_decode_point(a.get(), encodedKey.get(), curve.get()) != 0) return Verdict::Bad;  // not on the curve

  // h = SHA-512(R || A || message) mod the group order.
  const Mpi order(gcry_mpi_ec_get_mpi("n", curve.get(), 1));
  // The 64-byte digest is far larger than the group order, so it is reduced below before it
  // multiplies the key.
  const Mpi h = LittleEndian(gcry_md_read(st.hash.get(), GCRY_MD_SHA512), 64);
  const Mpi scalar = LittleEndian(s, 32);
  const Point base(gcry_mpi_ec_get_point("g", curve.get(), 1));
  if (!order || !h || !scalar || !base) return Verdict::Unavailable;
  gcry_mpi_mod(h.get(), h.get(), order.get());

  // R must be the encoding of [S]B - [h]A.
  const Point sb(gcry_mpi_point_new(0));
  const Point ha(gcry_mpi_point_new(0));
  const Point expected(gcry_mpi_point_new(0));
  gcry_mpi_ec_mul(sb.get(), scalar.get(), base.get(), curve.get());
  gcry_mpi_ec_mul(ha.get(), h.get(), a.get(), curve.get());
  gcry_mpi_ec_sub(expected.get(), sb.get(), ha.get(), curve.get());
  const std::optional<Encoding> encoded = Encode(expected.get(), curve.get());
  if (!encoded) return Verdict::Unavailable;
  // R is compared as bytes and not decoded. Encode gives one form for each point, so another
  // spelling of the same R is Bad.
  return std::equal(encoded->begin(), encoded->end(), r) ? Verdict::Good : Verdict::Bad;
}

// A verifier that could not start needs no test here, because Finish reports it as Unavailable.
Verdict VerifyEd25519(const Ed25519Signature& signature, const unsigned char* message, std::size_t size,
                      const Ed25519Key& key) {
  Ed25519Verifier verifier(signature, key);
  verifier.Update(message, size);
  return verifier.Finish();
}

}  // namespace mardiko::crypto
