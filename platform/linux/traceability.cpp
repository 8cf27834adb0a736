// SHA-256 through libsodium, the host name through uname.
#include "platform/traceability.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "unique_fd.h"

namespace mardiko {

// Names the host and computes SHA-256 digests as hex text, with an empty string standing for
// failure. FileSha256 feeds a file block by block through Sha256, whose State carries the running
// hash between calls.
std::string HostName() {
  utsname name{};
  if (uname(&name) != 0) return {};
  return name.nodename;
}

struct Sha256::State {
  // sodium_init gives 0 the first time, 1 when already done and -1 on failure.
  bool ready = sodium_init() >= 0;
  crypto_hash_sha256_state hash{};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (state_->ready) crypto_hash_sha256_init(&state_->hash);
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* bytes, std::size_t size) {
  if (state_->ready) {
    crypto_hash_sha256_update(&state_->hash, static_cast<const unsigned char*>(bytes), size);
  }
}

// Ends the hash: clearing ready makes later Updates do nothing and a second call return empty.
std::string Sha256::HexDigest() {
  if (!state_->ready) return {};
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state_->hash, digest.data());
  state_->ready = false;
  // 32 digest bytes make 64 digits, plus the terminating NUL.
  std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  return hex.data();
}

std::string FileSha256(const std::string& path) {
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return {};
  Sha256 hash;
  std::array<unsigned char, 64 * 1024> block{};
  for (;;) {
    const ssize_t n = read(fd.get(), block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    // No digest of a part: a read error drops what was hashed so far.
    if (n < 0) return {};
    if (n == 0) break;
    hash.Update(block.data(), static_cast<std::size_t>(n));
  }
  return hash.HexDigest();
}

}  // namespace mardiko
