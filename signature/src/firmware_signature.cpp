/*
 * Checks a firmware file against a minisign signature and public key. The constructor reads and
 * parses the key, then the signature, and stops at the first failure, which is kept in the shared
 * State. While Pending holds, Update passes the firmware's bytes to a hash for the prehashed form,
 * or collects them in memory for the legacy form. Finish turns the stored failure, or the checks
 * over what was fed, into the result. VerifyFirmwareSignature drives these steps over a file on
 * disk.
 */
#include "signature/firmware_signature.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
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

// Missing is kept apart from Unreadable because an absent signature file has its own error, while
// for the key both give UnreadableKey.
enum class Read { Ok, Missing, Unreadable, TooLarge };

Read Open(const std::string& path, File& file) {
  file.reset(signature::OpenForReading(path));
  if (file) {
    return Read::Ok;
  }
  // errno is read straight after the failed open, before another call can change it. ENOTDIR
  // counts as missing too: a part of the path is a file and not a directory.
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
    // Tested before the block is handed on, so consume never gets more than limit bytes. With a
    // limit of 65536, a file of 65537 bytes hands over its first block and then stops as TooLarge;
    // the caller must drop what it already has.
    if (total > limit) {
      return Read::TooLarge;
    }
    if (got > 0) {
      consume(block.data(), got);
    }
    // A short block means the end of the file or an error, and ferror tells which. A file of
    // exactly one block takes a second read of 0 bytes to end. Bytes read before an error have
    // already been consumed.
    if (got < block.size()) {
      return std::ferror(file.get()) != 0 ? Read::Unreadable : Read::Ok;
    }
  }
}

}  // namespace

std::string DefaultSignaturePath(const std::string& firmwarePath) {
  return firmwarePath + ".minisig";
}

// key and signature are filled only once parsed, and failed is set whenever the constructor stops
// early, so code that sees failed as false may use both.
struct FirmwareSignatureCheck::State {
  // What the signature is over: the file's hash, or the legacy form's whole file.
  std::optional<crypto::Blake2b512> prehash;
  // Stays empty in the prehashed form until Finish puts the digest in it.
  std::vector<unsigned char> message;
  SignatureFiles files;
  SignatureCheck check;
  std::optional<minisign::PublicKey> key;
  std::optional<minisign::Signature> signature;
  bool failed = false;
  bool tooLarge = false;

  // The message is built from files at this moment, so the names and key ids it mentions must be
  // stored before the call.
  void Fail(SignatureError error) {
    failed = true;
    check.error = error;
    check.message = SignatureErrorMessage(error, files);
  }
  // Reads the parsed signature without a test, so it may be called only after the constructor has
  // parsed one; the other methods look at the failed flag first.
  bool Prehashed() const { return signature->algorithm == minisign::Algorithm::Prehashed; }
};

FirmwareSignatureCheck::FirmwareSignatureCheck(const std::string& firmwarePath, const std::string& publicKeyPath,
                                               const std::optional<std::string>& signaturePath)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  // Filled by position, in the order of SignatureFiles; the two key ids stay empty until the files
  // are parsed.
  s.files = {firmwarePath, publicKeyPath, signaturePath.value_or(DefaultSignaturePath(firmwarePath)), {}, {}};
  s.check.signaturePath = s.files.signature;
  if (!crypto::Ready()) {
    s.Fail(SignatureError::CryptoUnavailable);
    return;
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
    // A file above the text limit cannot be a key file, so it counts as malformed and not as
    // unreadable.
    case Read::TooLarge:
      s.Fail(SignatureError::MalformedKey);
      return;
    case Read::Missing:
    case Read::Unreadable:
      s.Fail(SignatureError::UnreadableKey);
      return;
  }
  s.key = minisign::ParsePublicKey(keyText);
  if (!s.key) {
    s.Fail(SignatureError::MalformedKey);
    return;
  }
  // Stored as soon as the key is parsed, so that a later failure still reports which key was used.
  s.check.keyId = s.files.keyId = minisign::KeyIdText(s.key->keyId);

  std::string signatureText;
  switch (readText(s.files.signature, signatureText)) {
    case Read::Ok:
      break;
    case Read::TooLarge:
      s.Fail(SignatureError::MalformedSignature);
      return;
    case Read::Missing:
      s.Fail(SignatureError::NoSignatureFile);
      return;
    case Read::Unreadable:
      s.Fail(SignatureError::UnreadableSignature);
      return;
  }
  s.signature = minisign::ParseSignature(signatureText);
  if (!s.signature) {
    s.Fail(SignatureError::MalformedSignature);
    return;
  }
  // Set before the comparison, as the mismatch message names both ids.
  s.files.signatureKeyId = minisign::KeyIdText(s.signature->keyId);
  if (s.signature->keyId != s.key->keyId) {
    s.Fail(SignatureError::KeyIdMismatch);
    return;
  }
  if (s.Prehashed()) {
    s.prehash.emplace();
    if (!s.prehash->Started()) {
      s.Fail(SignatureError::CryptoUnavailable);
      return;
    }
  }
}

FirmwareSignatureCheck::~FirmwareSignatureCheck() = default;

// Either flag ends the wish for bytes, but an excess of size becomes an error only in Finish.
bool FirmwareSignatureCheck::Pending() const {
  return !state_->failed && !state_->tooLarge;
}

// Only the legacy form has a size limit, because its signature is over the whole file, which has
// to be held in memory; the prehashed form keeps just the hash state.
void FirmwareSignatureCheck::ExpectLength(std::uint64_t length) {
  if (Pending() && !state_->Prehashed() && length > kMaxLegacySignedBytes) {
    state_->tooLarge = true;
  }
}

void FirmwareSignatureCheck::Update(const unsigned char* bytes, std::size_t size) {
  State& s = *state_;
  if (!Pending()) {
    return;
  }
  if (s.Prehashed()) {
    s.prehash->Update(bytes, size);
  } else if (s.message.size() + size > kMaxLegacySignedBytes) {
    s.tooLarge = true;
    s.message = {};
  } else {
    s.message.insert(s.message.end(), bytes, bytes + size);
  }
}

SignatureCheck FirmwareSignatureCheck::Finish(bool readFailed) {
  State& s = *state_;
  // The order decides which error is shown: a failure from the constructor comes first, then the
  // size, and last a failed read.
  if (s.failed) {
    return s.check;
  }
  if (s.tooLarge) {
    s.Fail(SignatureError::FirmwareTooLarge);
    return s.check;
  }
  if (readFailed) {
    s.Fail(SignatureError::UnreadableFirmware);
    return s.check;
  }
  std::vector<unsigned char>& message = s.message;
  if (s.Prehashed()) {
    const crypto::Blake2b512Digest digest = s.prehash->Final();
    message.assign(digest.begin(), digest.end());
  }
  const minisign::Signature& signature = *s.signature;
  const minisign::PublicKey& key = *s.key;
  if (!crypto::VerifyEd25519(signature.signature, message.data(), message.size(), key.key)) {
    s.Fail(SignatureError::BadSignature);
    return s.check;
  }

  // The second signature covers the 64 bytes of the first one followed by the trusted comment,
  // which ties the comment to this signature. A comment of 20 bytes makes 84 signed bytes.
  std::vector<unsigned char> signedComment(signature.signature.begin(), signature.signature.end());
  signedComment.insert(signedComment.end(), signature.trustedComment.begin(), signature.trustedComment.end());
  if (!crypto::VerifyEd25519(signature.globalSignature, signedComment.data(), signedComment.size(), key.key)) {
    s.Fail(SignatureError::BadTrustedComment);
    return s.check;
  }
  s.check.trustedComment = signature.trustedComment;
  // Pending is now false, so further bytes are ignored and another Finish returns the same stored
  // result, whose error is still None.
  s.failed = true;  // a verdict is given once
  return s.check;
}

SignatureCheck VerifyFirmwareSignature(const std::string& firmwarePath, const std::string& publicKeyPath,
                                       const std::optional<std::string>& signaturePath) {
  FirmwareSignatureCheck check(firmwarePath, publicKeyPath, signaturePath);
  // A bad key or signature file is reported without opening the firmware.
  if (!check.Pending()) {
    return check.Finish(false);
  }
  // A regular file's size refuses a large one before reading any of it.
  std::error_code ec;
  // The error_code overloads do not throw. When the size cannot be had, or the path is a pipe or
  // the like, Update still enforces the limit as bytes arrive.
  if (std::filesystem::is_regular_file(firmwarePath, ec)) {
    const std::uintmax_t size = std::filesystem::file_size(firmwarePath, ec);
    if (!ec) {
      check.ExpectLength(size);
    }
  }
  // Stays Ok when the length was already refused, and Finish then reports the size.
  Read read = Read::Ok;
  if (check.Pending()) {
    read = ReadBlocks(firmwarePath, std::numeric_limits<std::uint64_t>::max(),
                      [&](const unsigned char* data, std::size_t size) { check.Update(data, size); });
  }
  return check.Finish(read != Read::Ok);
}

}  // namespace mardiko
