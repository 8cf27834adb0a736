// mardiko: the desktop window that rewrites the adapter's firmware.
#include <QApplication>
#include <climits>

#include "platform/module_file.h"
#include "settings_location.h"
#include "updater_app.h"

namespace {
CUpdaterApp theApp;
}

int main(int /*argc*/, char** argv) {
  // The command line is ignored, Qt's own options included.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication application(qtArgc, qtArgv);

  // The message boxes' caption: the executable's name without its extension,
  // whatever Qt would guess from argv[0].
  char executable[PATH_MAX];
  const DWORD n = GetModuleFileNameA(nullptr, executable, sizeof executable);
  if (n != 0 && n < sizeof executable)
    QApplication::setApplicationName(QString::fromLocal8Bit(ApplicationNameOf(executable)));

  return theApp.InitInstance();
}
