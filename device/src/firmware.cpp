#include "device/firmware.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "hexfile/crc32.h"
#include "hexfile/firmware_file.h"
#include "platform/message_box.h"
#include "platform/traceability.h"
#include "signature_feed.h"

namespace mardiko {
namespace {

constexpr std::size_t kDrainBlock = std::size_t{64} * 1024;

// Keeps the loader's message until the verdict is known.
class HeldMessage : public IMessageBox {
 public:
  void Show(std::string_view text) override { text_.assign(text); }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// The open file as the loader reads it, with every byte handed on to the hashes
// as it goes by.
class WitnessedSource : public ByteSource {
 public:
  WitnessedSource(FirmwareFile& file, mardiko::Sha256* sha256, SignatureFeed* signature)
      : file_(file), sha256_(sha256), signature_(signature) {}

  std::size_t Read(void* buffer, std::size_t size) override {
    const std::size_t got = file_.Read(buffer, size);
    if (sha256_ != nullptr) sha256_->Update(buffer, got);
    if (signature_ != nullptr) signature_->Update(static_cast<const unsigned char*>(buffer), got);
    consumed_ += got;
    return got;
  }
  bool Failed() const override { return file_.Failed(); }

  // Reads what the loader left (after an end record or a bad one) to the length,
  // for the hashes; nothing when nobody needs it.
  void ReadRest(std::uint64_t length) {
    if (sha256_ == nullptr && (signature_ == nullptr || !signature_->Pending())) return;
    std::vector<unsigned char> block(kDrainBlock);
    while (consumed_ < length && !Failed()) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), length - consumed_));
      if (Read(block.data(), want) < want) break;
    }
  }
  bool Whole(std::uint64_t length) const { return consumed_ == length && !Failed(); }

 private:
  FirmwareFile& file_;
  mardiko::Sha256* sha256_;
  SignatureFeed* signature_;
  std::uint64_t consumed_ = 0;
};

}  // namespace

FirmwareVerdict LoadedFirmware::Fail(FirmwareVerdict verdict, std::string message, IMessageBox& box) {
  Release();
  verdict_ = verdict;
  message_ = std::move(message);
  box.Show(message_);
  return verdict_;
}

FirmwareVerdict LoadedFirmware::Read(const std::string& path, const FirmwareChecks& checks, IMessageBox& box) {
  Release();
  path_ = path;
  error_ = LoadError::None;
  std::unique_ptr<SignatureFeed> signature;
  if (checks.requireSignature) {
    signatureChecked_ = true;
    signature = StartSignatureFeed(path, checks.publicKey, checks.signature);
    // A refused key or signature file needs nothing of the firmware.
    if (!signature->Pending()) return Fail(FirmwareVerdict::SignatureRefused, signature->Finish(false).message, box);
  }

  HeldMessage loader;
  std::optional<mardiko::Sha256> sha256;
  if (checks.sha256) sha256.emplace();
  bool whole = false;
  {
    FirmwareFile file;
    error_ = file.Open(path, loader);
    if (error_ == LoadError::None) {
      WitnessedSource source(file, sha256 ? &*sha256 : nullptr, signature.get());
      if (!signature || signature->Pending()) error_ = LoadFirmwareImage(source, file.Length(), image_, loader);
      // The rest is read only for a verdict still open, or for the hash of a file that loaded.
      const bool refused = signature && !signature->Pending();
      if (!refused && (signature || error_ == LoadError::None)) source.ReadRest(file.Length());
      whole = source.Whole(file.Length());
    }
  }  // closed before any message is shown

  if (signature) {
    // A file that could not be read whole is no signed file.
    const SignatureFeed::Verdict verdict = signature->Finish(!whole);
    if (!verdict.passed) return Fail(FirmwareVerdict::SignatureRefused, verdict.message, box);
    keyId_ = verdict.keyId;
    trustedComment_ = verdict.trustedComment;
  }
  if (error_ != LoadError::None) return Fail(FirmwareVerdict::LoadFailed, loader.Text(), box);
  if (sha256 && whole) sha256_ = sha256->HexDigest();
  downloadCrc32_ = Crc32(image_.buffer, kDownloadRegionSize);
  verdict_ = FirmwareVerdict::Loaded;
  return verdict_;
}

}  // namespace mardiko
