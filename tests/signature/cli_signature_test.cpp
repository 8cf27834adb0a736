// The commands refuse a firmware file that its signature doesn't cover, before
// they load it or open any port.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "devsim/pty_device.h"
#include "platform/traceability.h"
#include "support/files.h"
#include "support/hex_record.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using json = nlohmann::json;

class SignedCli : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(MARDIKO_MINISIGN).empty()) GTEST_SKIP() << "minisign is not installed";
    const std::string text = ReadWholeFile(MARDIKO_EXAMPLE_FIRMWARE);
    good_ = dir_.Write("fw.hex", text);
    key_ = dir_.File("k.pub");
    ASSERT_EQ(Run({MARDIKO_MINISIGN, "-G", "-W", "-p", key_, "-s", dir_.File("k.sec")}).exitCode, 0);
    ASSERT_EQ(Run({MARDIKO_MINISIGN, "-S", "-s", dir_.File("k.sec"), "-m", good_, "-t", "release 1.2"}).exitCode, 0);
    // The same signature beside a file changed in one byte.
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

// Sets the environment of the programs this test runs for as long as it lives.
class PreloadedSwap {
 public:
  PreloadedSwap(const std::string& path, const std::string& with) {
    Set("LD_PRELOAD", MARDIKO_SWAP_ON_REOPEN);
    Set("MARDIKO_SWAP_PATH", path);
    Set("MARDIKO_SWAP_WITH", with);
  }
  ~PreloadedSwap() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  PreloadedSwap(const PreloadedSwap&) = delete;
  PreloadedSwap& operator=(const PreloadedSwap&) = delete;

 private:
  void Set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A writer replaces the signed file with an unsigned one the second time the program
// opens it. The file is read once, so what is flashed, and the record's hash, are
// those of the signed bytes: one port and two.
TEST_F(SignedCli, FileReplacedWhileInUseIsNeverFlashed) {
  const std::string signedText = ReadWholeFile(good_);
  const std::string expectedImage = dir_.File("expected.bin");
  ASSERT_EQ(Run({MARDIKO_CLI_PATH, "image", good_, "-o", expectedImage}).exitCode, 0);
  const std::string expected = ReadWholeFile(expectedImage);
  const std::string signedCopy = dir_.Write("signed-copy.hex", signedText);
  const std::string log = dir_.File("flash.log");

  for (const std::size_t ports : {1u, 2u}) {
    SCOPED_TRACE(std::to_string(ports) + " port(s)");
    WriteWholeFile(good_, signedText);
    // A sound firmware file of other bytes, signed by nobody.
    const std::string replacement =
        dir_.Write("unsigned.hex", HexRecordLine(0, 0, std::vector<std::uint8_t>(16, 0x5A)) + ":00000001FF\n");
    std::vector<std::unique_ptr<devsim::PtyDevice>> devices;
    std::vector<std::string> argv = {MARDIKO_CLI_PATH, "flash", good_, "--require-signature", key_, "--json"};
    for (std::size_t i = 0; i < ports; ++i) {
      devices.push_back(std::make_unique<devsim::PtyDevice>());
      argv.insert(argv.end(), {"--port", devices.back()->SlavePath()});
    }
    if (ports > 1) argv.insert(argv.end(), {"--log", log});
    ProgramRun run;
    {
      const PreloadedSwap swap(good_, replacement);
      run = Run(argv);
    }
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    for (const auto& device : devices) {
      const devsim::Record record = device->WaitRecord();
      EXPECT_TRUE(record.downloadComplete) << devsim::Summary(record);
      EXPECT_TRUE(std::string(record.image.begin(), record.image.end()) == expected) << "an unsigned image was flashed";
    }
    if (ports > 1) {
      const std::string records = ReadWholeFile(log);
      ASSERT_FALSE(records.empty());
      const json first = json::parse(records.substr(0, records.find('\n')));
      EXPECT_EQ(first["sha256"], mardiko::FileSha256(signedCopy));
    }
  }
}

}  // namespace
