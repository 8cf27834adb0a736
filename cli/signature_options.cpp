#include "signature_options.h"

#include <CLI/CLI.hpp>

namespace mardiko {

void AddSignatureOptions(CLI::App& command, SignatureArgs& args) {
  CLI::Option* key = command.add_option("--require-signature", args.publicKey,
                                        "refuse FILE unless it carries a minisign signature of this public key file "
                                        "(checked before any port is opened)");
  // Without a key the check is skipped, so --signature alone is a usage error.
  command
      .add_option("--signature", args.signature, "with --require-signature: the signature file (default FILE.minisig)")
      ->needs(key);
}

FirmwareChecks FirmwareChecksOf(const SignatureArgs& args) {
  FirmwareChecks checks;
  checks.publicKey = args.publicKey;
  if (!args.signature.empty()) checks.signature = args.signature;
  return checks;
}

}  // namespace mardiko
