// The commands refuse a firmware file that its signature doesn't cover, before
// they load it or open any port.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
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

  // A valid signature still lies beside good_, so this failure also shows that an explicit
  // --signature path is not quietly replaced by the default one.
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
  // Zero bytes received shows that the refusal came before anything was sent to the adapter.
  const devsim::Record record = device.WaitRecord(500);
  EXPECT_EQ(record.bytesReceived, 0u) << devsim::Summary(record);

  // The same device and options now succeed with the good file, which pins the earlier refusal on
  // the signature.
  const ProgramRun flashed =
      Run({MARDIKO_CLI_PATH, "flash", good_, "--port", device.SlavePath(), "--require-signature", key_, "--json"});
  EXPECT_EQ(flashed.exitCode, 0) << flashed.out << flashed.err;
  EXPECT_EQ(json::parse(flashed.out)["trustedComment"], "release 1.2");
  EXPECT_TRUE(device.WaitRecord().downloadComplete);
}

// A trusted comment is the signer's text: on the summary its control characters come escaped, as
// a device's texts do; the JSON keeps it as it is.
TEST_F(SignedCli, TrustedCommentIsEscapedInTheSummary) {
  const std::string comment = "release \x1b[2J\x1b]0;owned\x07 1.3";
  WriteWholeFile(good_ + ".minisig", ReadWholeFile(MARDIKO_SIGNATURE_FIXTURES "/demo-firmware.hex.escapes.minisig"));
  const ProgramRun plain = Run({MARDIKO_CLI_PATH, "image", good_, "--require-signature", key_});
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_NE(plain.out.find("(release \\x1b[2J\\x1b]0;owned\\x07 1.3)\n"), std::string::npos) << plain.out;
  EXPECT_EQ(plain.out.find('\x1b'), std::string::npos) << "no escape sequence reaches the terminal";
  const ProgramRun object = Run({MARDIKO_CLI_PATH, "image", good_, "--require-signature", key_, "--json"});
  EXPECT_EQ(json::parse(object.out)["trustedComment"], comment);
}

// A signature requirement is never switched off by its own value, as a script's unset variable
// would, nor is a signature file given empty taken for FILE.minisig; a key or signature that is
// a FIFO is refused rather than waited on. All before any file is read or any port opened.
TEST(RequiredSignature, AnEmptyValueOrAFifoIsABadUsageNotNoCheck) {
  const TempDir dir;
  const std::string file = dir.Write("fw.hex", ReadWholeFile(MARDIKO_EXAMPLE_FIRMWARE));
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string key = dir.Write("k.pub", "untrusted comment: not read\n");
  struct Row {
    std::vector<std::string> options;
    std::string message;
  };
  for (const Row& row : std::vector<Row>{
           {{"--require-signature", ""}, "--require-signature: a public key file's name can't be empty\n"},
           {{"--require-signature", key, "--signature", "  "}, "--signature: a signature file's name can't be blank\n"},
           {{"--require-signature", fifo}, "--require-signature: PUBKEY must be a file, and " + fifo + " is a FIFO\n"},
           {{"--require-signature", key, "--signature", fifo},
            "--signature: SIG must be a file, and " + fifo + " is a FIFO\n"},
       }) {
    for (const std::string command : {"image", "flash"}) {
      SCOPED_TRACE(command + (" " + row.options[1]));
      devsim::PtyDevice device;
      std::vector<std::string> argv = {MARDIKO_CLI_PATH, command, file};
      if (command == "flash") argv.insert(argv.end(), {"--port", device.SlavePath()});
      argv.insert(argv.end(), row.options.begin(), row.options.end());
      const ProgramRun run = RunProgram(argv, dir.Path().string());
      EXPECT_EQ(run.exitCode, 64) << run.out;
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, row.message + "Run with --help for more information.\n");
      EXPECT_EQ(device.WaitRecord(300).bytesReceived, 0u);
    }
  }
}

// Sets the environment of the programs this test runs for as long as it lives.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void Set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }

 private:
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
      ScopedEnvironment swap;
      swap.Set("LD_PRELOAD", MARDIKO_SWAP_ON_REOPEN);
      swap.Set("MARDIKO_SWAP_PATH", good_);
      swap.Set("MARDIKO_SWAP_WITH", replacement);
      std::filesystem::remove(dir_.File("opens.txt"));  // each run counts afresh
      swap.Set("MARDIKO_SWAP_COUNT", dir_.File("opens.txt"));
      run = Run(argv);
    }
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(ReadWholeFile(dir_.File("opens.txt")), "1\n") << "the file is opened once, and the watch on it took hold";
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

// A libgcrypt that refuses what the check needs (here in FIPS mode, which refuses Ed25519's curve
// and BLAKE2b) refuses both forms as not started, never as a bad signature.
TEST_F(SignedCli, CryptographyRefusedIsNoBadSignature) {
  const std::string fixtures = MARDIKO_SIGNATURE_FIXTURES;
  const std::string firmware = dir_.Write("fips.hex", ReadWholeFile(fixtures + "/fw.hex"));
  ScopedEnvironment fips;
  fips.Set("LIBGCRYPT_FORCE_FIPS_MODE", "1");
  for (const std::string& signature : {fixtures + "/fw.hex.minisig", fixtures + "/fw.hex.legacy.minisig"}) {
    SCOPED_TRACE(signature);
    const ProgramRun run =
        Run({MARDIKO_CLI_PATH, "image", firmware, "--require-signature", key_, "--signature", signature});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "signature check failed: libgcrypt could not be started\n");
  }
}

}  // namespace
