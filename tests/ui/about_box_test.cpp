// The About box: opened from the system menu, its two lines, the mnemonic
// rules of its two statics, and the system commands that open it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>

#include "about_box.h"
#include "app_profile.h"
#include "dialog_builder.h"
#include "mardiko_version.h"
#include "templates.h"
#include "ui_support.h"
#include "updater_dlg.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

struct SeenAbout {
  int opened = 0;
  std::string caption, version, copyright;
  bool okHasFocus = false;
};

// Reads the next About box and closes it with its OK button.
ModalWatch ReadNextAbout(SeenAbout& seen) {
  return OnNextModal("QDialog", [&seen](QWidget* box) {
    // On a loaded machine the box can be visible before it is active and has its focus.
    (void)QTest::qWaitForWindowActive(box);
    ++seen.opened;
    seen.caption = box->windowTitle().toStdString();
    seen.version = GetDlgItemText(GetDlgItem(*box, kIdAboutVersion)).toStdString();
    seen.copyright = GetDlgItemText(GetDlgItem(*box, kIdAboutCopyright)).toStdString();
    QWidget* ok = GetDlgItem(*box, kIdOk);
    seen.okHasFocus = QApplication::focusWidget() == ok;
    if (seen.okHasFocus) {
      QTest::keyClick(ok, Qt::Key_Return);
    } else {
      box->close();  // the test fails on okHasFocus; don't leave the box blocking it
    }
  });
}

class AboutBox : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.SetProfileName(dir_.File("mardiko.ini"));
    dlg_ = std::make_unique<CUpdaterDlg>(app_);
    dlg_->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg_.get()));
  }
  TempDir dir_;
  AppProfile app_;
  std::unique_ptr<CUpdaterDlg> dlg_;
};

TEST_F(AboutBox, OpensFromTheSystemMenuWithTheExecutablesLines) {
  QMenu* menu = dlg_->SystemMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_TRUE(menu->actions()[0]->isSeparator());
  QAction* about = menu->actions()[1];
  EXPECT_EQ(about->text(), "About MARDIKO (&A)...");
  EXPECT_EQ(about->data().toUInt(), 16u);

  // Twice: nothing carries over from one opening to the next.
  for (int i = 0; i < 2; ++i) {
    SeenAbout seen;
    auto watch = ReadNextAbout(seen);
    about->trigger();
    EXPECT_EQ(seen.opened, 1);
    EXPECT_EQ(seen.caption, "MARDIKO");
    EXPECT_EQ(seen.version, "MARDIKO Version V1.14  [ 7 Dec 2012]");
    EXPECT_EQ(seen.copyright, MARDIKO_COPYRIGHT);
    EXPECT_TRUE(seen.okHasFocus);
  }
}

TEST_F(AboutBox, TheMenuOpensByMouseAndKeyboard) {
  const auto openMenu = [](const std::function<void()>& gesture) {
    bool shown = false;
    QTimer::singleShot(50, [&shown] {
      if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        shown = true;
        popup->close();
      }
    });
    gesture();
    QTest::qWait(100);
    return shown;
  };
  // The right click's menu event, as the platform window makes it from the click.
  EXPECT_TRUE(openMenu([this] {
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), dlg_->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(dlg_.get(), &event);
  }));
  EXPECT_TRUE(openMenu([] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10, Qt::ShiftModifier); }));
  EXPECT_TRUE(openMenu([] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Menu); }));
}

TEST_F(AboutBox, SystemCommands16To31OpenIt) {
  for (unsigned id : {16u, 17u, 31u}) {
    SeenAbout seen;
    auto watch = ReadNextAbout(seen);
    dlg_->OnSysCommand(id, 0);
    EXPECT_EQ(seen.opened, 1) << id;
  }
  for (unsigned id : {0u, 15u, 32u, 0xF010u}) {
    // A box opened by mistake would block here; this closes it and counts it.
    int opened = 0;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&opened] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        ++opened;
        modal->close();
      }
    });
    guard.start(500);
    dlg_->OnSysCommand(id, 0);
    EXPECT_EQ(opened, 0) << id;
    EXPECT_TRUE(dlg_->isVisible()) << id;
  }
}

TEST(AboutStatics, AmpersandRules) {
  CAboutBox box;
  auto* version = qobject_cast<QLabel*>(GetDlgItem(box, kIdAboutVersion));
  auto* copyright = qobject_cast<QLabel*>(GetDlgItem(box, kIdAboutCopyright));
  ASSERT_TRUE(version != nullptr && copyright != nullptr);

  // 1036 has the no-prefix style: '&' shows as itself.
  SetDlgItemText(version, "R&D  &&<x>");
  EXPECT_EQ(version->textFormat(), Qt::PlainText);
  EXPECT_EQ(version->text(), "R&D  &&<x>");
  // 1037 hasn't: '&' marks a mnemonic, "&&" is one '&'.
  SetDlgItemText(copyright, "R&D  &&<x>");
  EXPECT_EQ(copyright->textFormat(), Qt::RichText);
  EXPECT_EQ(copyright->text(), "<span style=\"white-space:pre\">R<u>D</u>  &amp;&lt;x&gt;</span>");
  EXPECT_EQ(GetDlgItemText(copyright), "R&D  &&<x>");

  EXPECT_EQ(MnemonicToRichText("end&"), "<span style=\"white-space:pre\">end</span>");
  EXPECT_EQ(MnemonicToRichText("&&&a"), "<span style=\"white-space:pre\">&amp;<u>a</u></span>");
}

}  // namespace
