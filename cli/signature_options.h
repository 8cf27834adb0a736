#pragma once

#include <string>

#include "device/firmware.h"

namespace CLI {
class App;
}

namespace mardiko {

// --require-signature and --signature: the firmware file must carry a minisign
// signature of that key before anything is done with it.
struct SignatureArgs {
  std::string publicKey;  // empty: no signature required
  std::string signature;  // empty: FILE.minisig
};

void AddSignatureOptions(CLI::App& command, SignatureArgs& args);

// What the firmware read checks for these options.
FirmwareChecks FirmwareChecksOf(const SignatureArgs& args);

}  // namespace mardiko
