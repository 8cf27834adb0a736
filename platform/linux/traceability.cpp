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

std::string HostName() {
  utsname name{};
  if (uname(&name) != 0) return {};
  return name.nodename;
}

// Returns 64 lowercase hex digits, or an empty string when the file can't be opened or read to its
// end. An empty file still has a digest, so an empty result means failure.
std::string FileSha256(const std::string& path) {
  // A repeated call returns 1, not an error, so only negative values count.
  if (sodium_init() < 0) return {};
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return {};
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  // Hashing block by block keeps memory use the same for a file of any size.
  std::array<unsigned char, 64 * 1024> block{};
  for (;;) {
    const ssize_t n = read(fd.get(), block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    crypto_hash_sha256_update(&state, block.data(), static_cast<unsigned long long>(n));
  }
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  // Two digits a byte and the closing NUL: 32 * 2 + 1 = 65.
  std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  return hex.data();
}

}  // namespace mardiko
