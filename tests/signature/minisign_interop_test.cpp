// The check against the real minisign, where it is installed: keys and signatures it makes now
// (its version may differ from the one that made the fixtures), and the fixtures it must accept.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "signature/firmware_signature.h"
#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* kMinisign = MARDIKO_MINISIGN;

class MinisignInterop : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kMinisign)) GTEST_SKIP() << "minisign is not installed (Debian package minisign)";
  }

  ProgramRun Minisign(std::vector<std::string> args) {
    args.insert(args.begin(), kMinisign);
    return RunProgram(args, dir_.Path().string());
  }

  TempDir dir_;
};

TEST_F(MinisignInterop, ItsKeysAndSignaturesOfBothForms) {
  const std::string key = dir_.File("k.pub");
  const std::string secret = dir_.File("k.key");
  const std::string firmware = dir_.Write("fw.hex", std::string(100'000, 'x') + ":00000001FF\n");
  const std::string legacy = dir_.File("fw.hex.legacy.minisig");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-G", "-W", "-p", key, "-s", secret},
        std::vector<std::string>{"-S", "-s", secret, "-m", firmware, "-t", "prehashed now"},
        std::vector<std::string>{"-S", "-l", "-s", secret, "-m", firmware, "-x", legacy, "-t", "legacy now"}}) {
    const ProgramRun run = Minisign(args);
    ASSERT_EQ(run.exitCode, 0) << "minisign " << args[0] << ": " << run.err;
  }

  const mardiko::SignatureCheck prehashed = mardiko::VerifyFirmwareSignature(firmware, key, std::nullopt);
  EXPECT_TRUE(prehashed.Passed()) << prehashed.message;
  EXPECT_EQ(prehashed.trustedComment, "prehashed now");
  const mardiko::SignatureCheck legacyCheck = mardiko::VerifyFirmwareSignature(firmware, key, legacy);
  EXPECT_TRUE(legacyCheck.Passed()) << legacyCheck.message;
  EXPECT_EQ(legacyCheck.trustedComment, "legacy now");

  WriteWholeFile(firmware, std::string(100'000, 'x') + ":00000001FE\n");
  EXPECT_EQ(mardiko::VerifyFirmwareSignature(firmware, key, std::nullopt).error, mardiko::SignatureError::BadSignature);
  EXPECT_EQ(mardiko::VerifyFirmwareSignature(firmware, key, legacy).error, mardiko::SignatureError::BadSignature);
}

// The fixtures are minisign's own, not ones that only this check reads.
TEST_F(MinisignInterop, AcceptsTheFixtures) {
  const std::string fixtures = MARDIKO_SIGNATURE_FIXTURES;
  const std::vector<std::vector<std::string>> checks{
      {"-p", fixtures + "/test-only-a.pub", "-m", fixtures + "/fw.hex"},
      {"-p", fixtures + "/test-only-a.pub", "-m", fixtures + "/fw.hex", "-x", fixtures + "/fw.hex.legacy.minisig"},
      {"-p", fixtures + "/test-only-b.pub", "-m", fixtures + "/fw.hex", "-x", fixtures + "/fw.hex.by-b.minisig"},
      {"-p", fixtures + "/test-only-a.pub", "-m", fixtures + "/other.hex"},
      {"-p", fixtures + "/test-only-a.pub", "-m", MARDIKO_EXAMPLE_FIRMWARE, "-x",
       fixtures + "/demo-firmware.hex.minisig"},
  };
  for (std::vector<std::string> args : checks) {
    args.insert(args.begin(), {"-V", "-q"});
    const ProgramRun run = Minisign(args);
    EXPECT_EQ(run.exitCode, 0) << args[5] << ": " << run.err;
  }
}

}  // namespace
