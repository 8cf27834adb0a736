// Builds without libsodium refuse every signature requirement rather than pass it.
#include "signature_options.h"

namespace mardiko {

SignatureVerdict CheckFirmwareSignature(const SignatureArgs& args, const std::string& /*file*/) {
  SignatureVerdict verdict;
  if (!args.required) return verdict;
  verdict.checked = true;
  verdict.passed = false;
  verdict.message = "signature check failed: this build of mardiko-cli can't check signatures";
  return verdict;
}

}  // namespace mardiko
