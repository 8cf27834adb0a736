// The firmware read once: the loader, the SHA-256 and the one message all come from one read.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "device/firmware.h"
#include "hexfile/crc32.h"
#include "platform/traceability.h"
#include "support/hex_record.h"
#include "support/recording_box.h"
#include "support/temp_dir.h"

namespace mardiko {
namespace {

// The loader stops at the end record; the hash is still of every byte of the file,
// past the first read block too.
TEST(LoadedFirmware, HashesTheWholeFileThatItLoaded) {
  const TempDir dir;
  const std::vector<std::uint8_t> data = {0x12, 0x34, 0x56, 0x78};
  std::string text = HexRecordLine(0, 0, data) + ":00000001FF\n";
  text += std::string(300 * 1024, 'x') + "\n";  // after the end record: read by nobody but the hash
  const std::string path = dir.Write("fw.hex", text);

  RecordingBox box;
  LoadedFirmware firmware;
  FirmwareChecks checks;
  checks.sha256 = true;
  ASSERT_EQ(firmware.Read(path, checks, box), FirmwareVerdict::Loaded) << firmware.Message();
  EXPECT_TRUE(box.messages.empty());
  EXPECT_EQ(firmware.Sha256(), FileSha256(path));
  const FirmwareImage& image = firmware.Image();
  ASSERT_NE(image.buffer, nullptr);
  EXPECT_EQ(image.lastAddress, kDownloadRegionSize - 1);
  EXPECT_EQ(std::vector<std::uint8_t>(image.buffer, image.buffer + data.size()), data);
  EXPECT_EQ(firmware.DownloadCrc32(), Crc32(image.buffer, kDownloadRegionSize));

  firmware.Release();
  EXPECT_EQ(firmware.Image().buffer, nullptr);
  EXPECT_EQ(firmware.Sha256(), FileSha256(path)) << "the rest stays";
}

// A file that can't be used leaves no image and exactly one message: the loader's, or the
// signature's before the file is even looked at.
TEST(LoadedFirmware, AFileThatCanNotBeUsedHasOneMessage) {
  const TempDir dir;
  const std::string bad = dir.Write("bad.hex", HexRecordLine(0, 0, {1, 2}) + ":0200000001020A\n");
  struct Case {
    std::string path;
    std::string publicKey;
    FirmwareVerdict verdict;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"", "", FirmwareVerdict::LoadFailed, "Please select hex file."},
      {dir.File("missing.hex"), "", FirmwareVerdict::LoadFailed, "file open error."},
      {bad, "", FirmwareVerdict::LoadFailed, "checksum error in line 2."},
      {bad, dir.File("missing.pub"), FirmwareVerdict::SignatureRefused,
       "signature check failed: cannot read public key file " + dir.File("missing.pub")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.publicKey);
    RecordingBox box;
    LoadedFirmware firmware;
    FirmwareChecks checks;
    checks.publicKey = c.publicKey;
    checks.sha256 = true;
    EXPECT_EQ(firmware.Read(c.path, checks, box), c.verdict);
    EXPECT_EQ(box.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(firmware.Message(), c.message);
    EXPECT_EQ(firmware.Image().buffer, nullptr);
  }
}

}  // namespace
}  // namespace mardiko
