#pragma once

#include <string>

namespace mardiko {

// What a production record names besides the adapter: this host, and the
// firmware file by its contents.

// The host's name as the system gives it; empty when it can't tell.
std::string HostName();

// SHA-256 of the file's bytes in lower-case hex; empty when it can't be read.
std::string FileSha256(const std::string& path);

}  // namespace mardiko
