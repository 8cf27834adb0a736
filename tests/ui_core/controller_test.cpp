// The main window's behaviour, with a view that records what it is told: the
// restored and saved path, the close paths, browsing, dropping, the About
// command, and the two work buttons after each outcome of "Start" and "F/W Ver.".
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app_profile.h"
#include "devsim/pty_device.h"
#include "devsim/script.h"
#include "platform/settings_file.h"
#include "support/fake_adapters.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "templates.h"
#include "updater_controller.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

// Drives UpdaterController without a window: RecordingView plays the view, FakeAdapters names the
// one port to be found, and a PtyDevice answers behind that port. A test follows the life of the
// window: OnInitDialog loads the path from the settings file into the field, commands act on it,
// and OnDestroy saves. Two copies of the path matter throughout, the text in the field and the
// controller's own HexFile(). Only the latter is saved, and many tests check which commands copy
// the field into it.
constexpr const char* kSmallHex = ":0400000001020304F2\n:00000001FF\n";
constexpr const char* kSuccess = "success\nPlease exit this program and remove a USB cable.";

// The tests type by setting field directly, and the controller writes to the same member, so it
// always holds what the user would see.
class RecordingView : public IUpdaterView {
 public:
  std::string GetPathText() override { return field; }
  void SetPathText(const std::string& text) override { field = text; }
  void EnableWorkButtons(bool enabled) override { buttonStates.push_back(enabled); }
  std::optional<std::string> ChooseHexFile(const std::string& initialFolder) override {
    chooserFolders.push_back(initialFolder);
    // Empty until a test sets it, which stands for a cancelled file dialog.
    return choice;
  }
  void ShowMessage(std::string_view text) override { messages.emplace_back(text); }
  void RunAboutBox() override { ++aboutBoxes; }
  // Only notes the ending. Nothing calls OnDestroy from here, so a test that checks the saved path
  // has to call it afterwards.
  void EndDialog(Ending how) override { ended = how; }

  std::string field;
  std::vector<bool> buttonStates;  // each EnableWorkButtons call, in order
  std::optional<std::string> choice;
  std::vector<std::string> chooserFolders;
  std::vector<std::string> messages;
  int aboutBoxes = 0;
  std::optional<Ending> ended;
};

class Controller : public ::testing::Test {
 protected:
  void SetUp() override { app_.SetProfileName(dir_.File("mardiko.ini")); }

  // Has to run before OnInitDialog, which is when the path is read.
  void Restore(const std::string& path) { WriteWholeFile(app_.ProfileName(), "[Setting]\nFilename=" + path + "\n"); }

  // The default "<absent>" tells a key that was never written from one saved with an empty value.
  std::string Saved() const { return ReadSetting(app_.ProfileName(), "Setting", "Filename", "<absent>"); }

  // The one adapter the buttons find: the port at path.
  void Plug(const std::string& path) { adapters_.adapters = {SerialDevice{path, "", "", ""}}; }

  TempDir dir_;
  AppProfile app_;
  RecordingView view_;
  FakeAdapters adapters_;
  // Declared last, so the members it is built from exist before it and outlive it. The profile
  // name is set only later, in SetUp, so the controller must ask app_ for it when it loads and
  // saves.
  UpdaterController controller_{view_, app_, adapters_};
};

TEST_F(Controller, RestoresThePathAndSavesTheMember) {
  Restore("/old/fw.hex");
  controller_.OnInitDialog();
  EXPECT_EQ(view_.field, "/old/fw.hex");
  EXPECT_EQ(controller_.HexFile(), "/old/fw.hex");

  view_.field = "/typed.hex";  // typed, never taken
  controller_.OnDestroy();
  EXPECT_EQ(Saved(), "/old/fw.hex");
}

TEST_F(Controller, FirstRunStartsEmptyAndCreatesTheFile) {
  controller_.OnInitDialog();
  EXPECT_EQ(view_.field, "");
  controller_.OnDestroy();
  // The key is written even though no path was ever chosen.
  EXPECT_EQ(ReadWholeFile(app_.ProfileName()), "[Setting]\nFilename=\n");
}

TEST_F(Controller, EightBitPathKeepsItsBytes) {
  // 0xE9 followed by a dot is not valid UTF-8, so a conversion to Unicode and back on the way
  // would replace the byte.
  const std::string latin1 = dir_.File("caf\xe9.hex");
  // The text holds one data record of four bytes and the end record. The data record's checksum
  // brings its byte sum to zero: 04+01+02+03+04 is 0x0E, and 0x100 - 0x0E is 0xF2.
  WriteWholeFile(latin1, kSmallHex);
  Restore(latin1);
  controller_.OnInitDialog();
  EXPECT_EQ(view_.field, latin1);
  devsim::PtyDevice device;
  Plug(device.SlavePath());
  controller_.OnStart();
  // Success also proves that the file was opened under the same bytes, since no other file exists
  // in the folder.
  EXPECT_EQ(view_.messages, std::vector<std::string>{kSuccess});
  controller_.OnDestroy();
  EXPECT_EQ(ReadWholeFile(app_.ProfileName()), "[Setting]\nFilename=" + latin1 + "\n");
}

struct CloseCase {
  const char* name;
  void (*close)(UpdaterController&);
  IUpdaterView::Ending ending;
  bool savesTyped;
  friend void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }
};

// The Controller fixture takes no parameter, so the parameter comes in through a second base
// class.
class CloseSaves : public Controller, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseSaves, OnlyTheOkCommandTakesTheField) {
  Restore("/old/fw.hex");
  controller_.OnInitDialog();
  view_.field = "/typed.hex";
  // The field now differs from the restored path, so the saved value shows which of the two this
  // way of closing kept.
  GetParam().close(controller_);
  EXPECT_EQ(view_.ended, GetParam().ending);
  controller_.OnDestroy();
  EXPECT_EQ(Saved(), GetParam().savesTyped ? "/typed.hex" : "/old/fw.hex");
}

// OnEnter gets the id of the focused button, or nullopt when the focus is on none. Only that last
// case ends with Ok and takes the typed text; Enter on the Exit button acts like a click on it.
INSTANTIATE_TEST_SUITE_P(Paths, CloseSaves,
                         ::testing::Values(CloseCase{"ExitButton", [](UpdaterController& c) { c.OnCommand(kIdCancel); },
                                                     IUpdaterView::Ending::Cancel, false},
                                           CloseCase{"EscapeOrClose", [](UpdaterController& c) { c.OnCancel(); },
                                                     IUpdaterView::Ending::Cancel, false},
                                           CloseCase{"EnterOnExit", [](UpdaterController& c) { c.OnEnter(kIdCancel); },
                                                     IUpdaterView::Ending::Cancel, false},
                                           CloseCase{"EnterInTheField",
                                                     [](UpdaterController& c) { c.OnEnter(std::nullopt); },
                                                     IUpdaterView::Ending::Ok, true}),
                         [](const auto& row) { return row.param.name; });

TEST_F(Controller, EnterPressesTheFocusedButton) {
  Restore("/old/fw.hex");
  controller_.OnInitDialog();
  view_.field = "/typed.hex";
  controller_.OnEnter(kIdBrowse);
  // Enter on Browse must press that button and not also close the window as Ok.
  EXPECT_FALSE(view_.ended.has_value());
  // The file dialog opens in the member's folder, not the typed text's.
  EXPECT_EQ(view_.chooserFolders, std::vector<std::string>{"/old"});
}

TEST_F(Controller, BrowseTakesTheChoiceAndCancelChangesNothing) {
  Restore("/old/fw.hex");
  controller_.OnInitDialog();
  view_.field = "/typed.hex";
  controller_.OnBrowse();  // cancelled
  EXPECT_EQ(view_.field, "/typed.hex");
  EXPECT_EQ(controller_.HexFile(), "/old/fw.hex");

  view_.choice = "/new/picked.hex";
  controller_.OnBrowse();
  EXPECT_EQ(view_.field, "/new/picked.hex");
  EXPECT_EQ(controller_.HexFile(), "/new/picked.hex");
  // Cancel does not undo a choice made by browsing: OnBrowse has already put it into the member,
  // and OnDestroy saves the member however the window was closed.
  controller_.OnCancel();
  controller_.OnDestroy();
  EXPECT_EQ(Saved(), "/new/picked.hex");
}

TEST(BrowseFolder, IsTheMembersFolder) {
  // Longer than any path: cut to the bound first, then at its last '/'.
  const std::string longPath = "/x/" + std::string(PATH_MAX + 10, 'd') + "/fw.hex";
  // An empty member falls back to the folder of the settings file. A name without any '/' is
  // returned whole, and a file in the root gives "/" rather than an empty string. In the long path
  // the cut falls inside the run of d's, so the last '/' left is the one after /x.
  const struct {
    std::string member;
    std::string profile;
    std::string folder;
  } cases[] = {
      {"/home/u/fw/new.hex", "/opt/m/mardiko.ini", "/home/u/fw"},
      {"", "/opt/m/mardiko.ini", "/opt/m"},
      {"fw.hex", "/opt/m/mardiko.ini", "fw.hex"},
      {"/fw.hex", "/opt/m/mardiko.ini", "/"},
      {"/a.b/c", "", "/a.b"},
      {longPath, "", "/x"},
  };
  for (const auto& c : cases) {
    // Only the first 40 characters go into the failure message, since one of the members is longer
    // than PATH_MAX.
    EXPECT_EQ(UpdaterController::BrowseInitialFolder(c.member, c.profile), c.folder) << c.member.substr(0, 40);
  }
}

TEST_F(Controller, DroppedFileFillsTheFieldAsIfTyped) {
  Restore("/old/fw.hex");
  controller_.OnInitDialog();
  // A drop without files must leave the field alone.
  controller_.OnDropFiles({});
  EXPECT_EQ(view_.field, "/old/fw.hex");
  // Of several dropped files the first one counts and the others are ignored.
  controller_.OnDropFiles({"/drop/one.hex", "/drop/two.hex"});
  EXPECT_EQ(view_.field, "/drop/one.hex");
  EXPECT_EQ(controller_.HexFile(), "/old/fw.hex") << "not taken until Start, F/W Ver. or Enter";
  EXPECT_TRUE(view_.buttonStates.empty());
  EXPECT_TRUE(view_.messages.empty());
  // Enter in the field takes the dropped path just as it would take a typed one.
  controller_.OnEnter(std::nullopt);
  controller_.OnDestroy();
  EXPECT_EQ(Saved(), "/drop/one.hex");
}

TEST_F(Controller, SystemCommands16To31AreTheAboutBox) {
  // These are the ids that give 16 once their low four bits are cleared: 17 and 31 both become 16,
  // while 15 becomes 0 and 32 stays 32.
  for (unsigned id : {16u, 17u, 31u}) EXPECT_TRUE(controller_.OnSysCommand(id)) << id;
  EXPECT_EQ(view_.aboutBoxes, 3);
  // False means that the command was not handled here, and the unchanged count below shows that no
  // About box was opened for it.
  for (unsigned id : {0u, 15u, 32u, 0xF060u, 0xF010u}) EXPECT_FALSE(controller_.OnSysCommand(id)) << id;
  EXPECT_EQ(view_.aboutBoxes, 3);
}

TEST(IconPlacement, CentresRoundingUpAndTruncatesTowardZero) {
  const struct {
    int client, icon, offset;
  } cases[] = {{36, 32, 2}, {37, 32, 3}, {30, 32, 0}, {29, 32, -1}, {32, 32, 0}, {16, 16, 0}};
  // The offsets agree with (client - icon + 1) / 2 in integer division: 37 and 32 give 6 / 2 = 3,
  // 30 and 32 give -1 / 2 = 0, and 29 and 32 give -2 / 2 = -1.
  for (const auto& c : cases) {
    EXPECT_EQ(UpdaterController::IconOffset(c.client, c.icon), c.offset) << c.client << " " << c.icon;
  }
}

devsim::Config QuickConfig() {
  devsim::Config config;
  config.stopGraceMs = 100;  // the window never sends after a refusal; don't wait long for proof
  return config;
}

struct StartCase {
  const char* name;
  bool fileExists;
  bool portExists;
  std::optional<devsim::Point> refusedAt;
  std::string message;  // empty: any text
  std::vector<bool> buttonStates;
  friend void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }
};

class StartOutcome : public Controller, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartOutcome, LeavesTheButtons) {
  const StartCase& c = GetParam();
  if (c.fileExists) WriteWholeFile(dir_.File("fw.hex"), kSmallHex);
  devsim::Config config = QuickConfig();
  // The device refuses at this one point only and answers normally before it.
  if (c.refusedAt) config.faults[*c.refusedAt] = devsim::Fault{devsim::Reply::Refuse};
  devsim::PtyDevice device(config);
  // The device runs in every case; for a missing port only the adapter's path leads nowhere.
  Plug(c.portExists ? device.SlavePath() : dir_.File("no-such-tty"));
  // Must come before the field is set, because it overwrites the field with the restored path.
  controller_.OnInitDialog();
  view_.field = dir_.File("fw.hex");

  controller_.OnStart();
  EXPECT_EQ(controller_.HexFile(), dir_.File("fw.hex")) << "the field was taken into the member";
  // Each outcome shows exactly one message, failures included, so no error may be reported twice.
  ASSERT_EQ(view_.messages.size(), 1u);
  if (!c.message.empty()) {
    EXPECT_EQ(view_.messages[0], c.message);
  }
  EXPECT_EQ(view_.buttonStates, c.buttonStates);
  EXPECT_EQ(controller_.Port().IsOpen(), c.buttonStates.size() == 1) << "the port stays open once opened";
}

// Start first disables the buttons, which is the leading false. They come back only if the file or
// the port could not be opened; once the device has been spoken to they stay disabled, after a
// refusal as well as after success. So a single entry in the list goes together with an open port.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, StartOutcome,
    ::testing::Values(
        StartCase{"Success", true, true, std::nullopt, kSuccess, {false}},
        StartCase{"SelfStartRefused", true, true, devsim::Point::SelfStartAck(), "send self start cmd error.", {false}},
        StartCase{"SelfProgramRefused",
                  true,
                  true,
                  devsim::Point::SelfProgramAck(4),
                  "download self program error.",
                  {false}},
        StartCase{"FileMissing", false, true, std::nullopt, "", {false, true}},
        StartCase{"PortMissing", true, false, std::nullopt, "", {false, true}}),
    [](const auto& row) { return row.param.name; });

TEST_F(Controller, FirmwareVersionTakesTheFieldAndLeavesTheButtons) {
  devsim::Config config = QuickConfig();
  config.kind = 11;
  config.version = "V1.00";
  devsim::PtyDevice device(config);
  Plug(device.SlavePath());
  view_.field = "/typed/in.hex";
  // Works without OnInitDialog, and the path need not exist: asking for the version takes the
  // field but doesn't need the file.
  controller_.OnFirmwareVersion();
  controller_.OnFirmwareVersion();  // the port was closed after the first
  EXPECT_EQ(view_.messages, (std::vector<std::string>{"Tavo OCD F/W V1.00", "Tavo OCD F/W V1.00"}));
  EXPECT_EQ(controller_.HexFile(), "/typed/in.hex");
  EXPECT_FALSE(controller_.Port().IsOpen());

  Plug(dir_.File("no-such-tty"));
  controller_.OnFirmwareVersion();
  EXPECT_EQ(view_.messages.size(), 3u);
  // None of the three calls, the failed one included, touched the buttons, unlike Start.
  EXPECT_TRUE(view_.buttonStates.empty());
}

}  // namespace
