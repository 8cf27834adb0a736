#include "signature/firmware_signature.h"
#include "signature_feed.h"

namespace mardiko {
namespace {

class MinisignFeed : public SignatureFeed {
 public:
  MinisignFeed(const std::string& firmwarePath, const std::string& publicKeyPath,
               const std::optional<std::string>& signaturePath)
      : check_(firmwarePath, publicKeyPath, signaturePath) {}
  bool Pending() const override { return check_.Pending(); }
  void Update(const unsigned char* bytes, std::size_t size) override { check_.Update(bytes, size); }
  Verdict Finish(bool readFailed) override {
    const SignatureCheck check = check_.Finish(readFailed);
    return {check.Passed(), check.message, check.keyId, check.trustedComment};
  }

 private:
  FirmwareSignatureCheck check_;
};

}  // namespace

std::unique_ptr<SignatureFeed> StartSignatureFeed(const std::string& firmwarePath, const std::string& publicKeyPath,
                                                  const std::optional<std::string>& signaturePath) {
  return std::make_unique<MinisignFeed>(firmwarePath, publicKeyPath, signaturePath);
}

}  // namespace mardiko
