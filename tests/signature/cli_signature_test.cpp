// The commands refuse a firmware file that its signature doesn't cover, before
// they load it or open any port.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "devsim/pty_device.h"
#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using json = nlohmann::json;

class SignedCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // The example firmware and its committed signature by test key A, and the same signature
    // beside a file changed in one byte.
    const std::string text = ReadWholeFile(MARDIKO_EXAMPLE_FIRMWARE);
    good_ = dir_.Write("fw.hex", text);
    WriteWholeFile(good_ + ".minisig", ReadWholeFile(MARDIKO_SIGNATURE_FIXTURES "/demo-firmware.hex.minisig"));
    key_ = MARDIKO_SIGNATURE_FIXTURES "/test-only-a.pub";
    std::string changed = text;
    changed[changed.find(':', 1) + 1] ^= 1;
    bad_ = dir_.Write("bad.hex", changed);
    WriteWholeFile(bad_ + ".minisig", ReadWholeFile(good_ + ".minisig"));
  }

  ProgramRun Run(std::vector<std::string> argv) { return RunProgram(argv, dir_.Path()); }

  TempDir dir_;
  std::string good_;
  std::string bad_;
  std::string key_;
};

TEST_F(SignedCli, ImageChecksWithoutHardware) {
  const ProgramRun good = Run({MARDIKO_CLI_PATH, "image", good_, "--require-signature", key_, "--json"});
  EXPECT_EQ(good.exitCode, 0) << good.out << good.err;
  const json object = json::parse(good.out);
  EXPECT_EQ(object["trustedComment"], "release 1.2");
  EXPECT_EQ(object["signatureKeyId"].get<std::string>().size(), 16u);

  const ProgramRun bad = Run({MARDIKO_CLI_PATH, "image", bad_, "--require-signature", key_});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("signature check failed: bad signature"), std::string::npos) << bad.err;

  const ProgramRun missing =
      Run({MARDIKO_CLI_PATH, "image", good_, "--require-signature", key_, "--signature", dir_.File("none.minisig")});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("no signature file"), std::string::npos) << missing.err;
}

TEST_F(SignedCli, FlashRefusedTouchesNoAdapter) {
  devsim::PtyDevice device;
  const ProgramRun refused =
      Run({MARDIKO_CLI_PATH, "flash", bad_, "--port", device.SlavePath(), "--require-signature", key_, "--json"});
  EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
  const json object = json::parse(refused.out);
  EXPECT_EQ(object["outcome"], "signature_refused");
  EXPECT_EQ(object["port"], device.SlavePath());
  const devsim::Record record = device.WaitRecord(500);
  EXPECT_EQ(record.bytesReceived, 0u) << devsim::Summary(record);

  const ProgramRun flashed =
      Run({MARDIKO_CLI_PATH, "flash", good_, "--port", device.SlavePath(), "--require-signature", key_, "--json"});
  EXPECT_EQ(flashed.exitCode, 0) << flashed.out << flashed.err;
  EXPECT_EQ(json::parse(flashed.out)["trustedComment"], "release 1.2");
  EXPECT_TRUE(device.WaitRecord().downloadComplete);
}

}  // namespace
