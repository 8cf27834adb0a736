#include "signature/firmware_signature.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

#include "crypto.h"
#include "minisign_format.h"
#include "open_file.h"

namespace mardiko {
namespace {

// A key file is two short lines and a signature four; minisign caps a trusted comment at 8 KiB.
constexpr std::size_t kMaxTextFileBytes = 64 * 1024;
constexpr std::size_t kBlockBytes = 64 * 1024;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

enum class Read { Ok, Missing, Unreadable, TooLarge };

Read Open(const std::string& path, File& file) {
  file.reset(signature::OpenForReading(path));
  if (file) {
    return Read::Ok;
  }
  return errno == ENOENT || errno == ENOTDIR ? Read::Missing : Read::Unreadable;
}

// Hands the file to consume block by block; more than limit bytes stop it as TooLarge.
template <typename Consume>
Read ReadBlocks(const std::string& path, std::uint64_t limit, Consume consume) {
  File file;
  if (const Read opened = Open(path, file); opened != Read::Ok) {
    return opened;
  }
  std::vector<unsigned char> block(kBlockBytes);
  std::uint64_t total = 0;
  for (;;) {
    const std::size_t got = std::fread(block.data(), 1, block.size(), file.get());
    total += got;
    if (total > limit) {
      return Read::TooLarge;
    }
    if (got > 0) {
      consume(block.data(), got);
    }
    if (got < block.size()) {
      return std::ferror(file.get()) != 0 ? Read::Unreadable : Read::Ok;
    }
  }
}

Read ReadWhole(const std::string& path, std::uint64_t limit, std::vector<unsigned char>& bytes) {
  // A regular file's size refuses a large one before reading any of it.
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) {
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size > limit) {
      return Read::TooLarge;
    }
  }
  return ReadBlocks(path, limit,
                    [&](const unsigned char* data, std::size_t size) { bytes.insert(bytes.end(), data, data + size); });
}

}  // namespace

std::string DefaultSignaturePath(const std::string& firmwarePath) {
  return firmwarePath + ".minisig";
}

SignatureCheck VerifyFirmwareSignature(const std::string& firmwarePath, const std::string& publicKeyPath,
                                       const std::optional<std::string>& signaturePath) {
  SignatureFiles files{firmwarePath, publicKeyPath, signaturePath.value_or(DefaultSignaturePath(firmwarePath)), {}, {}};
  SignatureCheck check;
  check.signaturePath = files.signature;
  const auto fail = [&](SignatureError error) {
    check.error = error;
    check.message = SignatureErrorMessage(error, files);
    return check;
  };
  if (!crypto::Ready()) {
    return fail(SignatureError::CryptoUnavailable);
  }
  const auto readText = [](const std::string& path, std::string& text) {
    return ReadBlocks(path, kMaxTextFileBytes, [&](const unsigned char* data, std::size_t size) {
      text.append(reinterpret_cast<const char*>(data), size);
    });
  };

  std::string keyText;
  switch (readText(publicKeyPath, keyText)) {
    case Read::Ok:
      break;
    case Read::TooLarge:
      return fail(SignatureError::MalformedKey);
    case Read::Missing:
    case Read::Unreadable:
      return fail(SignatureError::UnreadableKey);
  }
  const auto key = minisign::ParsePublicKey(keyText);
  if (!key) {
    return fail(SignatureError::MalformedKey);
  }
  check.keyId = files.keyId = minisign::KeyIdText(key->keyId);

  std::string signatureText;
  switch (readText(files.signature, signatureText)) {
    case Read::Ok:
      break;
    case Read::TooLarge:
      return fail(SignatureError::MalformedSignature);
    case Read::Missing:
      return fail(SignatureError::NoSignatureFile);
    case Read::Unreadable:
      return fail(SignatureError::UnreadableSignature);
  }
  const auto signature = minisign::ParseSignature(signatureText);
  if (!signature) {
    return fail(SignatureError::MalformedSignature);
  }
  files.signatureKeyId = minisign::KeyIdText(signature->keyId);
  if (signature->keyId != key->keyId) {
    return fail(SignatureError::KeyIdMismatch);
  }

  // What the signature is over: the file's hash, or the legacy form's whole file.
  std::vector<unsigned char> message;
  Read read = Read::Ok;
  if (signature->algorithm == minisign::Algorithm::Prehashed) {
    crypto::Blake2b512 hash;
    if (!hash.Started()) {
      return fail(SignatureError::CryptoUnavailable);
    }
    read = ReadBlocks(firmwarePath, std::numeric_limits<std::uint64_t>::max(),
                      [&](const unsigned char* data, std::size_t size) { hash.Update(data, size); });
    const crypto::Blake2b512Digest digest = hash.Final();
    message.assign(digest.begin(), digest.end());
  } else {
    read = ReadWhole(firmwarePath, kMaxLegacySignedBytes, message);
  }
  switch (read) {
    case Read::Ok:
      break;
    case Read::TooLarge:
      return fail(SignatureError::FirmwareTooLarge);
    case Read::Missing:
    case Read::Unreadable:
      return fail(SignatureError::UnreadableFirmware);
  }
  if (!crypto::VerifyEd25519(signature->signature, message.data(), message.size(), key->key)) {
    return fail(SignatureError::BadSignature);
  }

  std::vector<unsigned char> signedComment(signature->signature.begin(), signature->signature.end());
  signedComment.insert(signedComment.end(), signature->trustedComment.begin(), signature->trustedComment.end());
  if (!crypto::VerifyEd25519(signature->globalSignature, signedComment.data(), signedComment.size(), key->key)) {
    return fail(SignatureError::BadTrustedComment);
  }
  check.trustedComment = signature->trustedComment;
  return check;
}

}  // namespace mardiko
