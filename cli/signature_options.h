#pragma once

#include <string>

namespace CLI {
class App;
}

namespace mardiko {

// --require-signature and --signature: the firmware file must carry a minisign
// signature of that key before anything is done with it.
struct SignatureArgs {
  bool required = false;  // --require-signature was given: never switched off by its value
  std::string publicKey;
  std::string signature;  // empty: FILE.minisig
};

void AddSignatureOptions(CLI::App& command, SignatureArgs& args);

struct SignatureVerdict {
  bool checked = false;  // a signature was required
  bool passed = true;
  std::string message;  // why it was refused
  std::string keyId;
  std::string trustedComment;
};

// Passes at once when no signature is required.
SignatureVerdict CheckFirmwareSignature(const SignatureArgs& args, const std::string& file);

}  // namespace mardiko
