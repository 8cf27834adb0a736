// Saves pictures of the main window and the About box for the documentation, and
// of the main window and a message in Japanese (-ja): ui_screenshots FOLDER (run under a display;
// scripts/screenshots.sh uses Xvfb).
#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <string>

#include "about_box.h"
#include "app_profile.h"
#include "dialog_builder.h"
#include "templates.h"
#include "translations.h"
#include "updater_dlg.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

bool Save(QWidget& widget, const QString& file) {
  widget.show();
  widget.activateWindow();
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  return widget.grab().save(file, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QApplication::setApplicationName(QStringLiteral("mardiko"));

  bool ok = true;
  WindowTranslations translations;
  for (const UiLanguage language : {UiLanguage::English, UiLanguage::Japanese}) {
    ok = translations.Use(language) && ok;
    const QString suffix = language == UiLanguage::Japanese ? QStringLiteral("-ja.png") : QStringLiteral(".png");
    AppProfile profile;  // no settings file: nothing is read or written
    CUpdaterDlg dlg(profile);
    dlg.show();
    qobject_cast<QLineEdit*>(GetDlgItem(dlg, kIdHexFileEdit))
        ->setText(QStringLiteral("/home/user/firmware/ocd-v1.14.hex"));
    ok = Save(dlg, folder + QStringLiteral("/main-window") + suffix) && ok;

    if (language == UiLanguage::English) {
      CAboutBox about(&dlg);  // Japanese, it is the same: its lines are data, OK is OK
      ok = Save(about, folder + QStringLiteral("/about-box.png")) && ok;
      about.hide();
    } else {
      // A message, as Start on a missing file shows it.
      QTimer::singleShot(300, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
          ok = box->grab().save(folder + QStringLiteral("/message-box-ja.png"), "PNG") && ok;
          box->close();
        }
      });
      dlg.ShowMessage("file open error.");
    }
    dlg.hide();
  }
  return ok ? 0 : 1;
}
