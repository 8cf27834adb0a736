#include "signature/firmware_signature.h"
#include "signature_options.h"

namespace mardiko {

SignatureVerdict CheckFirmwareSignature(const SignatureArgs& args, const std::string& file) {
  SignatureVerdict verdict;
  if (!args.required) return verdict;
  verdict.checked = true;
  const SignatureCheck check = VerifyFirmwareSignature(
      file, args.publicKey, args.signature.empty() ? std::nullopt : std::optional<std::string>(args.signature));
  verdict.passed = check.Passed();
  verdict.message = check.message;
  verdict.keyId = check.keyId;
  verdict.trustedComment = check.trustedComment;
  return verdict;
}

}  // namespace mardiko
