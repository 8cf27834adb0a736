#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace mardiko {

// The signature check as the firmware read feeds it, block by block.
class SignatureFeed {
 public:
  struct Verdict {
    bool passed = false;
    std::string message;  // why it was refused
    std::string keyId;
    std::string trustedComment;
  };
  virtual ~SignatureFeed() = default;
  virtual bool Pending() const = 0;
  virtual void Update(const unsigned char* bytes, std::size_t size) = 0;
  virtual Verdict Finish(bool readFailed) = 0;
};

// Reads the key and the signature file at once.
std::unique_ptr<SignatureFeed> StartSignatureFeed(const std::string& firmwarePath, const std::string& publicKeyPath,
                                                  const std::optional<std::string>& signaturePath);

}  // namespace mardiko
