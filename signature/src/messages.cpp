/*
 * Turns a signature error into the text shown to the user. The texts sit in a table indexed by the
 * enum's value, and a compile-time check keeps the table and the enum in step.
 * SignatureErrorMessage copies the chosen text and replaces each name in braces with the matching
 * file or key id.
 */
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "signature/firmware_signature.h"

namespace mardiko {
namespace {

struct MessageEntry {
  SignatureError error;
  std::string_view text;  // {firmware}, {key}, {signature}, {key_id} and {signature_key_id} are filled in
};

// Every text the signature check shows, defined once, in the order of SignatureError.
constexpr std::array kMessages{
    MessageEntry{SignatureError::None, ""},
    MessageEntry{SignatureError::CryptoUnavailable, "signature check failed: libgcrypt could not be started"},
    MessageEntry{SignatureError::UnreadableKey, "signature check failed: cannot read public key file {key}"},
    MessageEntry{SignatureError::MalformedKey,
                 "signature check failed: malformed public key file {key} (not a minisign Ed25519 public key)"},
    MessageEntry{SignatureError::NoSignatureFile, "signature check failed: no signature file {signature}"},
    MessageEntry{SignatureError::UnreadableSignature, "signature check failed: cannot read signature file {signature}"},
    MessageEntry{SignatureError::MalformedSignature,
                 "signature check failed: malformed signature file {signature} (not a complete minisign signature)"},
    MessageEntry{SignatureError::KeyIdMismatch,
                 "signature check failed: key id does not match: {signature} was made with key {signature_key_id}, "
                 "{key} is key {key_id}"},
    MessageEntry{SignatureError::UnreadableFirmware, "signature check failed: cannot read firmware file {firmware}"},
    MessageEntry{SignatureError::BadSignature,
                 "signature check failed: bad signature: {firmware} does not match {signature} of key {key_id}"},
    MessageEntry{SignatureError::BadTrustedComment,
                 "signature check failed: bad signature: the trusted comment in {signature} is not the one key "
                 "{key_id} signed"},
};

// Entry i must carry the enumerator of value i: MalformedKey is 3 and stands at index 3. A swapped
// or left-out entry stops the build instead of showing the wrong text.
constexpr bool InEnumOrder() {
  for (std::size_t i = 0; i < kMessages.size(); ++i) {
    if (static_cast<std::size_t>(kMessages[i].error) != i) {
      return false;
    }
  }
  // Ties the table's length to the last enumerator: BadTrustedComment is 10, so 11 entries are
  // needed. An enumerator added after it must take its place here.
  return static_cast<std::size_t>(SignatureError::BadTrustedComment) + 1 == kMessages.size();
}
static_assert(InEnumOrder(), "one message per SignatureError, in its order");

// A name no field has stays in the text as it is, where a test sees it.
std::optional<std::string_view> Field(std::string_view name, const SignatureFiles& files) {
  // The views point into files, so they are valid only as long as it is.
  if (name == "firmware") return files.firmware;
  if (name == "key") return files.publicKey;
  if (name == "signature") return files.signature;
  if (name == "key_id") return files.keyId;
  if (name == "signature_key_id") return files.signatureKeyId;
  return std::nullopt;
}

}  // namespace

std::string SignatureErrorMessage(SignatureError error, const SignatureFiles& files) {
  // at() throws std::out_of_range for a value beyond the table.
  const std::string_view text = kMessages.at(static_cast<std::size_t>(error)).text;
  std::string message;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find('{', pos);
    // With no opening brace, close becomes npos as well, so plain text and an unclosed brace both
    // end in the branch below, which copies the rest unchanged.
    const std::size_t close = open == std::string_view::npos ? open : text.find('}', open);
    if (close == std::string_view::npos) {
      message.append(text.substr(pos));
      break;
    }
    message.append(text.substr(pos, open - pos));
    // For "{key}" with open at 10 and close at 14, the name is 3 characters from 11, the fallback
    // is all 5 from 10, and the scan resumes at 15. Inserted text is not scanned again, so braces
    // in a path stay as they are.
    message.append(Field(text.substr(open + 1, close - open - 1), files).value_or(text.substr(open, close + 1 - open)));
    pos = close + 1;
  }
  return message;
}

}  // namespace mardiko
