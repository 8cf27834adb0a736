#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hexfile/firmware_image.h"

namespace mardiko {

class IMessageBox;

// What a run asks of its firmware file besides the image.
struct FirmwareChecks {
  bool requireSignature = false;         // set by the option itself, so no value of it can switch the check off
  std::string publicKey;                 // the minisign public key the file must be signed with
  std::optional<std::string> signature;  // the signature file; none: FILE.minisig
  bool sha256 = false;                   // the file's SHA-256, for the records
};

enum class FirmwareVerdict { Loaded, LoadFailed, SignatureRefused };

// A firmware file read once: the file is opened once, and every byte read from
// that open goes to the loader, the signature check and the SHA-256 alike, so the
// image, the signature's verdict and the record's hash are of the same bytes
// whatever happens to the path meanwhile. Everything reads it in blocks, a legacy
// signature's check too.
class LoadedFirmware {
 public:
  LoadedFirmware() = default;
  ~LoadedFirmware() { Release(); }
  LoadedFirmware(const LoadedFirmware&) = delete;
  LoadedFirmware& operator=(const LoadedFirmware&) = delete;

  // Reads path once, with exactly one message through box when it is not Loaded:
  // the signature's refusal before the loader's fault, as a file that is refused is
  // never used. The file is closed before the message is shown.
  FirmwareVerdict Read(const std::string& path, const FirmwareChecks& checks, IMessageBox& box);

  bool Loaded() const { return verdict_ == FirmwareVerdict::Loaded; }
  FirmwareVerdict Verdict() const { return verdict_; }
  LoadError Error() const { return error_; }
  const std::string& Message() const { return message_; }  // the one message of a failed read
  const std::string& Path() const { return path_; }

  const FirmwareImage& Image() const { return image_; }
  std::uint32_t DownloadCrc32() const { return downloadCrc32_; }  // of the 16 KB sent
  const std::string& Sha256() const { return sha256_; }           // empty when not asked for or unreadable
  bool SignatureChecked() const { return signatureChecked_; }
  const std::string& SignatureKeyId() const { return keyId_; }
  const std::string& TrustedComment() const { return trustedComment_; }

  // Gives the image's memory back; the rest stays.
  void Release() { ReleaseImageBuffer(image_); }

 private:
  FirmwareVerdict Fail(FirmwareVerdict verdict, std::string message, IMessageBox& box);

  std::string path_;
  FirmwareVerdict verdict_ = FirmwareVerdict::LoadFailed;
  LoadError error_ = LoadError::None;
  std::string message_;
  FirmwareImage image_{};
  std::uint32_t downloadCrc32_ = 0;
  std::string sha256_;
  bool signatureChecked_ = false;
  std::string keyId_;
  std::string trustedComment_;
};

}  // namespace mardiko
