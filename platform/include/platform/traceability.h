#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace mardiko {

// What a production record names besides the adapter: this host, and the
// firmware file by its contents.

// The host's name as the system gives it; empty when it can't tell.
std::string HostName();

// SHA-256 of bytes fed in pieces, as a file is read.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(const void* bytes, std::size_t size);
  // The digest in lower-case hex; empty when the system can't hash. Ends the hash.
  std::string HexDigest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// SHA-256 of the file's bytes in lower-case hex; empty when it can't be read.
std::string FileSha256(const std::string& path);

}  // namespace mardiko
