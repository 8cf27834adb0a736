// Builds without the signature library refuse every signature requirement rather than pass it.
#include "signature_feed.h"

namespace mardiko {
namespace {

class NoSignatures : public SignatureFeed {
 public:
  bool Pending() const override { return false; }
  void ExpectLength(std::uint64_t /*length*/) override {}
  void Update(const unsigned char* /*bytes*/, std::size_t /*size*/) override {}
  Verdict Finish(bool /*readFailed*/) override {
    return {false, "signature check failed: this build of mardiko-cli can't check signatures", {}, {}};
  }
};

}  // namespace

std::unique_ptr<SignatureFeed> StartSignatureFeed(const std::string& /*firmwarePath*/,
                                                  const std::string& /*publicKeyPath*/,
                                                  const std::optional<std::string>& /*signaturePath*/) {
  return std::make_unique<NoSignatures>();
}

}  // namespace mardiko
