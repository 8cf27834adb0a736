// The main window: its template, the close paths and what each saves, the
// restored path, the browse dialog, the system menu and the message boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <climits>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app_icon.h"
#include "app_profile.h"
#include "byte_text.h"
#include "dialog_builder.h"
#include "dropped_files.h"
#include "platform/settings_file.h"
#include "templates.h"
#include "ui_support.h"
#include "updater_dlg.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

// Every test gets its own settings file in a fresh folder, so no saved path leaks from one test to
// the next. The window is built on app_ and held by a local in the test body, so it is destroyed
// before the fixture's members.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override { app_.SetProfileName(dir_.File("mardiko.ini")); }

  // Call it before Open(), because a window that is already open has its path by then. The comment
  // line ahead of the section lets a test see that saving doesn't rewrite the whole file.
  void Restore(const std::string& path) {
    WriteWholeFile(app_.ProfileName(), "; kept\n[Setting]\nFilename=" + path + "\n[Other]\nx=1\n");
  }

  // The fallback "<absent>" keeps a missing key apart from one saved with an empty path.
  std::string Saved() const { return ReadSetting(app_.ProfileName(), "Setting", "Filename", "<absent>"); }

  // Waits for activation because QApplication::focusWidget() is null while no window is active,
  // and the key presses go to that widget. It uses EXPECT since gtest's ASSERT macros can't return
  // from a function with a result.
  std::unique_ptr<CUpdaterDlg> Open() {
    auto dlg = std::make_unique<CUpdaterDlg>(app_);
    dlg->show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    return dlg;
  }

  static QLineEdit* Edit(const CUpdaterDlg& dlg) { return qobject_cast<QLineEdit*>(GetDlgItem(dlg, kIdHexFileEdit)); }
  static QPushButton* Button(const CUpdaterDlg& dlg, int id) { return qobject_cast<QPushButton*>(GetDlgItem(dlg, id)); }
  // The key goes to whichever widget has the focus, so set that first: the same Enter cancels on
  // "EXIT" and accepts in the field.
  static void PressEnter() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }

  TempDir dir_;
  AppProfile app_;
};

TEST_F(MainWindow, IsBuiltFromItsTemplate) {
  auto dlg = Open();
  EXPECT_EQ(dlg->windowTitle(), "MARDIKO");
  // The mask is non-zero if either hint is set, so both must be absent.
  EXPECT_FALSE(dlg->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(dlg->windowIcon().isNull());

  // Tab order = template order, starting at "EXIT", which has the focus.
  const int tabOrder[] = {kIdCancel, kIdHexFileEdit, kIdBrowse, kIdStart, kIdFirmwareVersion, kIdCancel};
  // The list names "EXIT" at both ends, so the walk must come full circle with no extra stop.
  QWidget* w = GetDlgItem(*dlg, kIdCancel);
  EXPECT_EQ(QApplication::focusWidget(), w);
  for (int id : tabOrder) {
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->property("controlId").toInt(), id);
    // Steps at least once, since w itself takes the focus, then skips widgets that Tab doesn't
    // stop at, such as the label.
    do {
      w = w->nextInFocusChain();
    } while (w->focusPolicy() != Qt::StrongFocus);
  }

  const struct {
    int id;
    const char* text;
  } buttons[] = {{kIdCancel, "EXIT"}, {kIdBrowse, "..."}, {kIdStart, "Start"}, {kIdFirmwareVersion, "F/W Ver."}};
  for (const auto& b : buttons) {
    QPushButton* button = Button(*dlg, b.id);
    ASSERT_NE(button, nullptr) << b.id;
    EXPECT_EQ(button->text(), b.text);
    // Qt makes the push buttons of a QDialog auto-default unless told otherwise, and Enter in the
    // field could then press one of them instead of accepting the dialog.
    EXPECT_FALSE(button->isDefault() || button->autoDefault()) << b.text << ": no default button";
  }
  auto* label = qobject_cast<QLabel*>(GetDlgItem(*dlg, kIdStatic));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(GetDlgItemText(label), "Hex File:");

  // Dialog units: every control inside the client area, the rows in their order.
  for (QWidget* c : dlg->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    // Only template controls carry the property; other children of the window have no place to
    // check.
    if (!c->property("controlId").isValid()) continue;
    EXPECT_TRUE(dlg->rect().contains(c->geometry())) << c->objectName().toStdString();
  }
  // QRect's bottom() is top + height - 1, so rows that just touch pass: a label at 10 with height
  // 5 ends at 14, and a field at 15 is below it.
  EXPECT_LT(label->geometry().bottom(), Edit(*dlg)->geometry().top());
  EXPECT_LT(Edit(*dlg)->geometry().bottom(), Button(*dlg, kIdStart)->geometry().top());
  EXPECT_LT(Button(*dlg, kIdStart)->geometry().right(), Button(*dlg, kIdFirmwareVersion)->geometry().left());
  EXPECT_EQ(Button(*dlg, kIdStart)->size(), Button(*dlg, kIdCancel)->size());
}

enum class Ending { EnterAtStart, Escape, ExitButton, CloseCommand, SysClose, EnterInEdit };

// accepted is the expected dialog result; savesTyped tells whether the typed path or the restored
// one must be in the settings file afterwards.
struct CloseCase {
  const char* name;
  Ending ending;
  bool accepted;
  bool savesTyped;
  friend void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }
};

class CloseSaves : public MainWindow, public ::testing::WithParamInterface<CloseCase> {};

// The typed path differs from the restored one, so the saved value shows which of the two was
// written.
TEST_P(CloseSaves, OnlyTheOkPathTakesTheField) {
  Restore("/old/fw.hex");
  auto dlg = Open();
  EXPECT_EQ(Edit(*dlg)->text(), "/old/fw.hex");
  // EnterAtStart must leave the field alone, because focusing it would take the focus off "EXIT".
  // The others select the old text first so that typing replaces it.
  if (GetParam().ending != Ending::EnterAtStart) {
    Edit(*dlg)->setFocus();
    Edit(*dlg)->selectAll();
    QTest::keyClicks(Edit(*dlg), "/typed.hex");
  }
  switch (GetParam().ending) {
    case Ending::EnterAtStart:  // the focus is on "EXIT": Enter presses it
    case Ending::EnterInEdit:
      PressEnter();
      break;
    case Ending::Escape:
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      break;
    case Ending::ExitButton:
      QTest::mouseClick(Button(*dlg, kIdCancel), Qt::LeftButton);
      break;
    case Ending::CloseCommand:
      dlg->close();
      break;
    case Ending::SysClose:
      dlg->OnSysCommand(0xF060, 0);
      break;
  }
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(dlg->result(), GetParam().accepted ? QDialog::Accepted : QDialog::Rejected);
  EXPECT_EQ(Saved(), GetParam().savesTyped ? "/typed.hex" : "/old/fw.hex");
  // The first seven characters are the comment line written by Restore(), which must survive the
  // save.
  EXPECT_EQ(ReadWholeFile(app_.ProfileName()).substr(0, 7), "; kept\n");
}

INSTANTIATE_TEST_SUITE_P(Endings, CloseSaves,
                         ::testing::Values(CloseCase{"EnterAtStart", Ending::EnterAtStart, false, false},
                                           CloseCase{"Escape", Ending::Escape, false, false},
                                           CloseCase{"ExitButton", Ending::ExitButton, false, false},
                                           CloseCase{"CloseCommand", Ending::CloseCommand, false, false},
                                           CloseCase{"SysClose", Ending::SysClose, false, false},
                                           CloseCase{"EnterInEdit", Ending::EnterInEdit, true, true}),
                         [](const auto& row) { return row.param.name; });

// With no settings file, closing still writes the key, with an empty value.
TEST_F(MainWindow, FirstRunStartsEmptyAndCreatesTheFile) {
  auto dlg = Open();
  EXPECT_EQ(Edit(*dlg)->text(), "");
  dlg->close();
  EXPECT_EQ(ReadWholeFile(app_.ProfileName()), "[Setting]\nFilename=\n");
}

// Neither folder of this path exists yet, so the saved value can be read back only if the window
// made both.
TEST_F(MainWindow, InstalledProgramCreatesItsConfigFolder) {
  app_.SetProfileName(dir_.File("config/mardiko/mardiko.ini"));
  auto dlg = Open();
  Edit(*dlg)->setFocus();
  QTest::keyClicks(Edit(*dlg), "/w/fw.hex");
  PressEnter();
  EXPECT_EQ(Saved(), "/w/fw.hex");
}

// The member comes from the settings and names the fw folder, while the field names another one;
// the folder seen shows which was used. The fw folder must really exist for the dialog to open in
// it.
TEST_F(MainWindow, BrowseOpensInTheMembersFolderAndTakesTheChoice) {
  ASSERT_TRUE(std::filesystem::create_directory(dir_.File("fw")));
  Restore(dir_.File("fw/old.hex"));
  auto dlg = Open();
  Edit(*dlg)->setText("/elsewhere/typed.hex");  // not read before browsing

  std::string folder;
  QStringList filters;
  // Set up before the click, which doesn't return until the file dialog is finished. accept() is
  // protected in QFileDialog, so it is invoked by name as a slot.
  auto watch = OnNextModal<QFileDialog>([&](QFileDialog* fd) {
    folder = fd->directory().absolutePath().toStdString();
    filters = fd->nameFilters();
    fd->findChild<QLineEdit*>("fileNameEdit")->setText("picked");
    QMetaObject::invokeMethod(fd, "accept");
  });
  QTest::mouseClick(Button(*dlg, kIdBrowse), Qt::LeftButton);
  EXPECT_EQ(folder, dir_.File("fw"));
  EXPECT_EQ(filters, QStringList({"Hex File (*.hex)", "All Files (*)"}));
  EXPECT_EQ(dlg->HexFile(), dir_.File("fw/picked.hex")) << "the default suffix, no existence check";
  EXPECT_EQ(Edit(*dlg)->text().toStdString(), dir_.File("fw/picked.hex"));
}

// The member and the field differ before browsing and must still differ afterwards: cancelling
// neither takes the typed text nor resets it.
TEST_F(MainWindow, BrowseCancelledChangesNothing) {
  Restore(dir_.File("old.hex"));
  auto dlg = Open();
  Edit(*dlg)->setText("/typed.hex");

  // Enter on the focused "..." presses it.
  Button(*dlg, kIdBrowse)->setFocus();
  std::string folder;
  auto watch = OnNextModal<QFileDialog>([&](QFileDialog* fd) {
    folder = fd->directory().absolutePath().toStdString();
    fd->reject();
  });
  PressEnter();
  EXPECT_EQ(folder, dir_.Path().string());
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(dlg->HexFile(), dir_.File("old.hex"));
  EXPECT_EQ(Edit(*dlg)->text(), "/typed.hex");
}

// With no saved path there is no folder to start from, so the one holding mardiko.ini is expected.
TEST_F(MainWindow, EmptyPathBrowsesTheSettingsFolder) {
  auto dlg = Open();
  std::string folder;
  auto watch = OnNextModal<QFileDialog>([&](QFileDialog* fd) {
    folder = fd->directory().absolutePath().toStdString();
    fd->reject();
  });
  QTest::mouseClick(Button(*dlg, kIdBrowse), Qt::LeftButton);
  EXPECT_EQ(folder, dir_.Path().string());
}

TEST_F(MainWindow, MessageBoxIsCaptionedWithTheApplicationName) {
  auto dlg = Open();
  SeenMessage seen;
  auto watch = OnNextModal<QMessageBox>([&](QMessageBox* box) {
    seen.caption = box->windowTitle().toStdString();
    seen.text = box->text().toStdString();
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    // text() returns the tags in either format, so only this check shows that "<b>" appears
    // literally and isn't rendered.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    seen.seen = true;
    box->button(QMessageBox::Ok)->click();
  });
  dlg->ShowMessage("success\n<b>two</b> lines");
  ASSERT_TRUE(seen.seen);
  // main() sets the application name from the running executable, so renaming the test program
  // changes this value.
  EXPECT_EQ(seen.caption, "ui_tests");
  EXPECT_EQ(seen.text, "success\n<b>two</b> lines");
}

TEST_F(MainWindow, DroppedFileFillsTheFieldAsIfTyped) {
  Restore("/old/fw.hex");
  auto dlg = Open();
  // Onto the window and onto the field; the name's bytes as the file manager encodes them.
  for (QWidget* target : {static_cast<QWidget*>(dlg.get()), static_cast<QWidget*>(Edit(*dlg))}) {
    Edit(*dlg)->clear();
    QMimeData data;
    data.setData("text/uri-list", "# from a file manager\r\nfile:///tmp/caf%E9%20x.hex\r\nfile:///tmp/b.hex\r\n");
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // Only the first file is used. Its %E9 becomes the single byte E9, which isn't valid UTF-8, so
    // the text is turned back into bytes before comparing.
    EXPECT_EQ(TextToBytes(Edit(*dlg)->text()), "/tmp/caf\xe9 x.hex");
  }
  EXPECT_EQ(dlg->HexFile(), "/old/fw.hex") << "not taken";
  dlg->close();
  EXPECT_EQ(Saved(), "/old/fw.hex");
}

// Escapes are decoded once, so %25 gives a plain '%', and malformed ones such as %zz or a cut %4
// stay as written. The scheme's case doesn't matter, and "localhost" counts as local. Other hosts,
// other schemes and names with a zero byte are dropped.
TEST(DroppedFiles, LocalFilesOfAUriList) {
  const struct {
    std::string list;
    std::vector<std::string> files;
  } cases[] = {
      {"file:///a/b.hex", {"/a/b.hex"}},
      {"file://localhost/a%2Fb%25.hex\r\nFILE:///c\n", {"/a/b%.hex", "/c"}},
      {"#comment\r\nhttp://host/x.hex\r\nfile://other/x.hex\r\n", {}},
      {"file:///bad%zz%4", {"/bad%zz%4"}},
      {"file:///nul%00.hex", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(FilesOfUriList(c.list), c.files) << c.list;
}

TEST(MainWindowIcon, Pictures) {
  const QIcon icon = LoadAppIcon();
  EXPECT_TRUE(icon.availableSizes().contains(QSize(32, 32)));
  EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16)));
  // QIcon scales pictures down but never up, so a full 32 by 32 result can't come from the 16 by
  // 16 picture.
  const QImage big = icon.pixmap(32, 32).toImage();
  EXPECT_EQ(big.size(), QSize(32, 32));
}

}  // namespace
