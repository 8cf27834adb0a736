// The window in each language it speaks: the texts of its controls, its menu
// entry, the About box and a message, what a screen reader reads of each control
// (role and name), and no text cut in its control (run at 96 DPI and, as its
// own test, at 144).
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "about_box.h"
#include "app_profile.h"
#include "dialog_builder.h"
#include "message_catalogue.h"
#include "templates.h"
#include "translations.h"
#include "ui_support.h"
#include "updater_dlg.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

struct Heard {
  QAccessible::Role role;
  std::string name;
  bool operator==(const Heard&) const = default;
};

void PrintTo(const Heard& h, std::ostream* os) {
  *os << "role " << h.role << " \"" << h.name << "\"";
}

Heard HeardOf(QWidget* w) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  if (a == nullptr) return {QAccessible::NoRole, "<none>"};
  return {a->role(), a->text(QAccessible::Name).toStdString()};
}

struct Expected {
  UiLanguage language;
  const char* exit;
  const char* label;
  const char* browse;
  const char* start;
  const char* version;
  const char* aboutEntry;
  const char* openError;
  const char* lineError;  // checksum error in line 7
  const char* filters[2];
};

const Expected kEnglish{UiLanguage::English,
                        "EXIT",
                        "Hex File:",
                        "...",
                        "Start",
                        "F/W Ver.",
                        "About MARDIKO (&A)...",
                        "file open error.",
                        "checksum error in line 7.",
                        {"Hex File (*.hex)", "All Files (*)"}};
const Expected kJapanese{UiLanguage::Japanese,
                         "終了",
                         "Hex ファイル:",
                         "参照",
                         "開始",
                         "F/W 版数",
                         "MARDIKO のバージョン情報(&A)...",
                         "ファイルを開けません。",
                         "7 行目のチェックサムが不正です。",
                         {"Hex ファイル (*.hex)", "すべてのファイル (*)"}};

void PrintTo(const Expected& e, std::ostream* os) {
  *os << (e.language == UiLanguage::English ? "English" : "Japanese");
}

class Translated : public ::testing::TestWithParam<Expected> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(translations_.Use(GetParam().language));
    app_.SetProfileName(dir_.File("mardiko.ini"));
    dlg_ = std::make_unique<CUpdaterDlg>(app_);
    dlg_->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg_.get()));
  }
  QWidget* Item(int id) const { return GetDlgItem(*dlg_, id); }

  WindowTranslations translations_;
  TempDir dir_;
  AppProfile app_;
  std::unique_ptr<CUpdaterDlg> dlg_;
};

TEST_P(Translated, ControlsReadTheirTextsToAScreenReader) {
  const Expected& e = GetParam();
  const std::vector<Heard> expected = {
      {QAccessible::Button, e.exit},   {QAccessible::StaticText, e.label}, {QAccessible::EditableText, e.label},
      {QAccessible::Button, e.browse}, {QAccessible::Button, e.start},     {QAccessible::Button, e.version},
  };
  std::vector<Heard> heard;
  for (const ControlTemplate& c : kMainDialogTemplate.controls) heard.push_back(HeardOf(Item(c.id)));
  EXPECT_EQ(heard, expected);
  EXPECT_EQ(dlg_->windowTitle(), "MARDIKO");

  // The menu's entry, with its mnemonic.
  ASSERT_NE(dlg_->SystemMenu(), nullptr);
  const QList<QAction*> actions = dlg_->SystemMenu()->actions();
  ASSERT_FALSE(actions.isEmpty());
  EXPECT_EQ(actions.back()->text().toStdString(), e.aboutEntry);
}

TEST_P(Translated, TheAboutBoxReadsItsLinesAndOk) {
  CAboutBox about(dlg_.get());
  about.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
  QLabel* icon = nullptr;
  for (QLabel* l : about.findChildren<QLabel*>()) {
    if (!l->pixmap().isNull()) icon = l;
  }
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(HeardOf(icon).name, "MARDIKO");
  EXPECT_EQ(HeardOf(GetDlgItem(about, kIdAboutVersion)).name.rfind("MARDIKO Version ", 0), 0u);  // data: English
  EXPECT_EQ(HeardOf(GetDlgItem(about, kIdOk)), (Heard{QAccessible::Button, "OK"}));
}

TEST_P(Translated, MessagesOfTheCoreInTheLanguage) {
  const Expected& e = GetParam();
  const struct {
    std::string shown;
    std::string expected;
  } cases[] = {
      {"file open error.", e.openError},
      {"checksum error in line 7.", e.lineError},
      {"Tavo OCD F/W V1.00", "Tavo OCD F/W V1.00"},  // a version line is data
  };
  for (const auto& c : cases) {
    SeenMessage seen;
    auto watch = RecordNextMessage(seen);
    dlg_->ShowMessage(c.shown);
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.text, c.expected);
    EXPECT_EQ(seen.caption, "ui_tests");
  }
}

TEST_P(Translated, TheFileDialogsFilterNames) {
  const Expected& e = GetParam();
  QStringList filters;
  auto watch = OnNextModal<QFileDialog>([&](QFileDialog* dialog) {
    filters = dialog->nameFilters();
    dialog->reject();
  });
  QTest::mouseClick(qobject_cast<QPushButton*>(Item(kIdBrowse)), Qt::LeftButton);
  ASSERT_EQ(filters.size(), 2);
  EXPECT_EQ(filters[0].toStdString(), e.filters[0]);
  EXPECT_EQ(filters[1].toStdString(), e.filters[1]);
}

// Each text within its control, at the DPI the test runs at.
TEST_P(Translated, NoTextIsCut) {
  CAboutBox about(dlg_.get());
  about.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
  for (QWidget* dialog : {static_cast<QWidget*>(dlg_.get()), static_cast<QWidget*>(&about)}) {
    for (QWidget* w : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      int needed = 0;
      QString text;
      if (auto* button = qobject_cast<QPushButton*>(w)) {
        text = button->text();
        needed = button->fontMetrics().horizontalAdvance(PlainTextOf(text)) +
                 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
      } else if (auto* label = qobject_cast<QLabel*>(w); label != nullptr && label->pixmap().isNull()) {
        text = GetDlgItemText(label);
        needed = label->fontMetrics().horizontalAdvance(PlainTextOf(text));
        EXPECT_LE(label->fontMetrics().height(), label->height()) << text.toStdString();
      } else {
        continue;
      }
      EXPECT_LE(needed, w->width()) << "\"" << text.toStdString() << "\" at " << w->logicalDpiX() << " DPI";
      EXPECT_TRUE(dialog->rect().contains(w->geometry())) << text.toStdString();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, Translated, ::testing::Values(kEnglish, kJapanese), [](const auto& language) {
  return language.param.language == UiLanguage::English ? "English" : "Japanese";
});

TEST(Catalogue, HasEveryMessageOfTheCoreInJapanese) {
  WindowTranslations translations;
  ASSERT_TRUE(translations.Use(UiLanguage::Japanese));
  for (const std::string& source : CatalogueMessageSources()) {
    EXPECT_NE(Tr(kMessagesContext, source.c_str()).toStdString(), source);
  }
}

}  // namespace
