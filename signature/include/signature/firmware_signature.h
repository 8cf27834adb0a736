#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace mardiko {

// Which check refused the file; each has one message (SignatureErrorMessage).
enum class SignatureError {
  None,
  CryptoUnavailable,    // libgcrypt could not start, or failed at what the check needs
  UnreadableKey,        // the public key file cannot be read
  MalformedKey,         // not a minisign Ed25519 public key
  NoSignatureFile,      // the signature file does not exist
  UnreadableSignature,  // it exists but cannot be read
  MalformedSignature,   // not a minisign signature, or truncated
  KeyIdMismatch,        // made with another key
  UnreadableFirmware,
  BadSignature,       // the file does not match the signature
  BadTrustedComment,  // the trusted comment does not match its signature
};

// The files and key ids a message names.
struct SignatureFiles {
  std::string firmware;
  std::string publicKey;
  std::string signature;
  std::string keyId;           // of the public key
  std::string signatureKeyId;  // of the signature
};

struct SignatureCheck {
  SignatureError error = SignatureError::None;
  std::string message;        // for the user; empty when the check passed
  std::string signaturePath;  // the signature file that was (or would have been) read
  // The public key's id, once read: its bytes little-endian as 16 uppercase hex digits, zeros
  // included (minisign's key comment pads them with spaces).
  std::string keyId;
  std::string trustedComment;  // only when the check passed: before that it is not trusted
  bool Passed() const { return error == SignatureError::None; }
};

// The signature file minisign writes for a file: FILE.minisig beside it.
std::string DefaultSignaturePath(const std::string& firmwarePath);

// Checks a minisign signature (prehashed "ED" or legacy "Ed") of firmwarePath with the public key
// in publicKeyPath, including the signature of its trusted comment. Without signaturePath the
// signature is FILE.minisig. Thread-safe.
SignatureCheck VerifyFirmwareSignature(const std::string& firmwarePath, const std::string& publicKeyPath,
                                       const std::optional<std::string>& signaturePath);

// The same check fed the firmware's bytes by the caller, as they are read from the
// one open of the file, so that the bytes checked are the bytes used. The key and
// the signature file are read when it is made; a failure there is final.
class FirmwareSignatureCheck {
 public:
  // firmwarePath only names the file in the messages; it is never opened.
  FirmwareSignatureCheck(const std::string& firmwarePath, const std::string& publicKeyPath,
                         const std::optional<std::string>& signaturePath);
  ~FirmwareSignatureCheck();
  FirmwareSignatureCheck(const FirmwareSignatureCheck&) = delete;
  FirmwareSignatureCheck& operator=(const FirmwareSignatureCheck&) = delete;

  // Whether the firmware's bytes are still wanted: false once the check has failed.
  bool Pending() const;
  // The next bytes of the firmware.
  void Update(const unsigned char* bytes, std::size_t size);
  // The verdict over the bytes fed; readFailed: the firmware could not be read whole.
  SignatureCheck Finish(bool readFailed);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The message for an error, naming the files and key ids it is about; empty for None.
std::string SignatureErrorMessage(SignatureError error, const SignatureFiles& files);

}  // namespace mardiko
