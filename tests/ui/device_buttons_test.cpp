// "Start" and "F/W Ver." against the simulated adapter on a pseudo-terminal:
// the message of each outcome and the state the buttons are left in.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "app_profile.h"
#include "byte_text.h"
#include "devsim/pty_device.h"
#include "devsim/script.h"
#include "dialog_builder.h"
#include "support/fake_adapters.h"
#include "templates.h"
#include "ui_support.h"
#include "updater_dlg.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

// Four data bytes at address 0, then the end record.
constexpr const char* kSmallHex = ":0400000001020304F2\n:00000001FF\n";

devsim::Config QuickConfig() {
  devsim::Config config;
  config.stopGraceMs = 100;  // the window never sends after a refusal; don't wait long for proof
  return config;
}

class DeviceButtons : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.SetProfileName(dir_.File("mardiko.ini"));
    WriteWholeFile(dir_.File("fw.hex"), kSmallHex);
  }

  std::unique_ptr<CUpdaterDlg> Open(const std::string& hexPath, const std::string& portPath) {
    adapters_.adapters = {SerialDevice{portPath, "", "", ""}};
    auto dlg = std::make_unique<CUpdaterDlg>(app_, nullptr, adapters_);
    dlg->show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    qobject_cast<QLineEdit*>(GetDlgItem(*dlg, kIdHexFileEdit))->setText(QString::fromStdString(hexPath));
    return dlg;
  }

  // Clicks id and returns the one message it showed.
  static SeenMessage Press(CUpdaterDlg& dlg, int id) {
    SeenMessage seen;
    auto watch = RecordNextMessage(seen);
    QTest::mouseClick(Button(dlg, id), Qt::LeftButton);
    EXPECT_TRUE(seen.seen);
    return seen;
  }

  static QPushButton* Button(const CUpdaterDlg& dlg, int id) { return qobject_cast<QPushButton*>(GetDlgItem(dlg, id)); }

  TempDir dir_;
  AppProfile app_;
  FakeAdapters adapters_;
};

struct StartCase {
  const char* name;
  std::optional<devsim::Point> refusedAt;  // the simulator refuses here
  std::optional<std::uint8_t> finalAck;
  const char* message;
  friend void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }
};

class StartOutcome : public DeviceButtons, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartOutcome, LeavesBothButtonsDisabled) {
  devsim::Config config = QuickConfig();
  if (GetParam().refusedAt) config.faults[*GetParam().refusedAt] = devsim::Fault{devsim::Reply::Refuse};
  if (GetParam().finalAck) config.finalAck = *GetParam().finalAck;
  devsim::PtyDevice device(config);
  auto dlg = Open(dir_.File("fw.hex"), device.SlavePath());

  const SeenMessage seen = Press(*dlg, kIdStart);
  EXPECT_EQ(seen.text, GetParam().message);
  EXPECT_EQ(seen.caption, QApplication::applicationName().toStdString());
  EXPECT_FALSE(Button(*dlg, kIdStart)->isEnabled());
  EXPECT_FALSE(Button(*dlg, kIdFirmwareVersion)->isEnabled());
  EXPECT_EQ(dlg->HexFile(), dir_.File("fw.hex")) << "the field was taken into the member";
  // The rest of the window stays usable.
  EXPECT_TRUE(Button(*dlg, kIdBrowse)->isEnabled());
  EXPECT_TRUE(Button(*dlg, kIdCancel)->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, StartOutcome,
    ::testing::Values(
        StartCase{"Success", std::nullopt, std::nullopt, "success\nPlease exit this program and remove a USB cable."},
        StartCase{"SelfStartRefused", devsim::Point::SelfStartAck(), std::nullopt, "send self start cmd error."},
        StartCase{"SelfProgramRefused", devsim::Point::SelfProgramAck(4), std::nullopt, "download self program error."},
        StartCase{"FinalAckNonZero", std::nullopt, std::uint8_t{0x01}, "download hex data error."}),
    [](const auto& row) { return row.param.name; });

TEST_F(DeviceButtons, StartReenablesWhenNothingWasOpened) {
  devsim::PtyDevice device(QuickConfig());
  const struct {
    const char* name;
    std::string hex;
    std::string port;
  } cases[] = {
      {"no file", "", device.SlavePath()},
      {"missing file", dir_.File("none.hex"), device.SlavePath()},
      {"no port", dir_.File("fw.hex"), dir_.File("no-such-tty")},
  };
  for (const auto& c : cases) {
    auto dlg = Open(c.hex, c.port);
    const SeenMessage seen = Press(*dlg, kIdStart);
    EXPECT_FALSE(seen.text.empty()) << c.name;
    EXPECT_TRUE(Button(*dlg, kIdStart)->isEnabled()) << c.name;
    EXPECT_TRUE(Button(*dlg, kIdFirmwareVersion)->isEnabled()) << c.name;
  }
}

TEST_F(DeviceButtons, FirmwareVersionShowsTheLineAndLeavesTheButtons) {
  devsim::Config config = QuickConfig();
  config.kind = 11;
  config.version = "V1.00";
  devsim::PtyDevice device(config);
  auto dlg = Open("/typed/in.hex", device.SlavePath());

  for (int i = 0; i < 2; ++i) {  // the port is closed after each query
    const SeenMessage seen = Press(*dlg, kIdFirmwareVersion);
    EXPECT_EQ(seen.text, "Tavo OCD F/W V1.00");
    EXPECT_TRUE(Button(*dlg, kIdStart)->isEnabled());
    EXPECT_TRUE(Button(*dlg, kIdFirmwareVersion)->isEnabled());
  }
  EXPECT_EQ(dlg->HexFile(), "/typed/in.hex");
}

TEST_F(DeviceButtons, EightBitPathKeepsItsBytesFromTheSettingsToTheLoaderAndBack) {
  // A Latin-1 file name: valid on Linux, not UTF-8, so the field can't show it as it is.
  const std::string latin1 = dir_.File("caf\xe9.hex");
  WriteWholeFile(latin1, kSmallHex);
  WriteWholeFile(app_.ProfileName(), "[Setting]\nFilename=" + latin1 + "\n");
  devsim::PtyDevice device(QuickConfig());
  adapters_.adapters = {SerialDevice{device.SlavePath(), "", "", ""}};
  auto dlg = std::make_unique<CUpdaterDlg>(app_, nullptr, adapters_);
  dlg->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));

  EXPECT_EQ(Press(*dlg, kIdStart).text, "success\nPlease exit this program and remove a USB cable.");
  EXPECT_EQ(dlg->HexFile(), latin1);
  // Enter in the field takes it into the member again; the file keeps the bytes.
  auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(*dlg, kIdHexFileEdit));
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(ReadWholeFile(app_.ProfileName()), "[Setting]\nFilename=" + latin1 + "\n");
}

TEST(ByteText, EveryByteSequenceComesBack) {
  const std::string cases[] = {
      "/plain/ascii.hex",
      "/tmp/caf\xe9.hex",               // Latin-1
      "/tmp/caf\xc3\xa9.hex",           // UTF-8
      "\xc3",                           // cut sequence
      "\xe0\x80\xaf",                   // overlong '/'
      "\xed\xa0\x80",                   // an encoded surrogate
      "\xf4\x90\x80\x80",               // past U+10FFFF
      "\xf0\x9f\x94\xa5 \xff\xfe\x80",  // a 4-byte character, then stray bytes
  };
  for (const std::string& bytes : cases) {
    EXPECT_EQ(TextToBytes(BytesToText(bytes)), bytes);
    EXPECT_EQ(TextToBytes(BytesToText(bytes) + QStringLiteral("x")), bytes + "x") << "edited after it";
  }
  EXPECT_EQ(BytesToText("caf\xc3\xa9"), QString::fromUtf8("caf\xc3\xa9"));
  EXPECT_EQ(TextToBytes(QString(QChar(0xD800))), "\xef\xbf\xbd") << "a lone surrogate that carries no byte";
}

}  // namespace
