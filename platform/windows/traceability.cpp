// SHA-256 through the system's CNG (bcrypt.dll), the host name through
// GetComputerNameExW, as UTF-8.
#include "platform/traceability.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// clang-format off: bcrypt.h needs windows.h first
#include <bcrypt.h>
// clang-format on

#include <array>
#include <cstdio>
#include <vector>

namespace mardiko {
namespace {

// The first call only measures, the second writes. The length is counted without a terminator, so
// none ends up in the string; "é" is one unit going in and two bytes coming out.
std::string Utf8(const wchar_t* text, int length) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

// The strict flag makes invalid UTF-8 fail instead of being replaced, and the empty result is what
// sends FileSha256 to the ANSI open.
std::wstring Wide(const std::string& utf8) {
  const int size =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (size <= 0) return {};
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
  return out;
}

}  // namespace

std::string HostName() {
  std::array<wchar_t, 256> name{};
  DWORD size = static_cast<DWORD>(name.size());
  if (!GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size)) return {};
  // On success size no longer counts the terminator, so it is the name's length.
  return Utf8(name.data(), static_cast<int>(size));
}

struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = false;
  // The hash goes before the algorithm it was made from; the null checks cover a constructor that
  // stopped half-way.
  ~State() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.ok = BCryptOpenAlgorithmProvider(&s.algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0 &&
         BCryptCreateHash(s.algorithm, &s.hash, nullptr, 0, nullptr, 0, 0) == 0;
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* bytes, std::size_t size) {
  State& s = *state_;
  // CNG takes at most a ULONG at a time.
  const auto* at = static_cast<const unsigned char*>(bytes);
  while (s.ok && size > 0) {
    // At most 1 GiB per call: 2.5 GiB go in as 1, 1 and 0.5. A failed piece clears ok, which ends
    // the loop and makes HexDigest return an empty string.
    const ULONG piece = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    s.ok = BCryptHashData(s.hash, const_cast<PUCHAR>(at), piece, 0) == 0;
    at += piece;
    size -= piece;
  }
}

std::string Sha256::HexDigest() {
  State& s = *state_;
  std::array<unsigned char, 32> digest{};
  if (!s.ok || BCryptFinishHash(s.hash, digest.data(), static_cast<ULONG>(digest.size()), 0) != 0) return {};
  // A finished hash takes no more data, so ok is cleared: a later Update does nothing and a second
  // HexDigest is empty.
  s.ok = false;
  std::string result;
  for (const unsigned char byte : digest) {
    char two[3];
    // Two digits for each byte, 10 as "0a", so the digest is 64 characters long.
    std::snprintf(two, sizeof two, "%02x", byte);
    result += two;
  }
  return result;
}

std::string FileSha256(const std::string& path) {
  // Paths inside the command line are UTF-8; one that isn't is taken in the ANSI code page.
  std::wstring wide = Wide(path);
  HANDLE file = wide.empty()
                    ? CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)
                    : CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  Sha256 hash;
  std::vector<unsigned char> block(64 * 1024);
  bool ok = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, block.data(), static_cast<DWORD>(block.size()), &got, nullptr)) {
      ok = false;
      break;
    }
    // No bytes means the end of the file, so an empty file gets the digest of no data, while a
    // failed open or read gives an empty string.
    if (got == 0) break;
    hash.Update(block.data(), got);
  }
  CloseHandle(file);
  return ok ? hash.HexDigest() : std::string{};
}

}  // namespace mardiko
