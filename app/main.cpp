// mardiko: the desktop window that rewrites the adapter's firmware.
#include <QApplication>

#include "platform/os_services.h"
#include "application_name.h"
#include "updater_app.h"

namespace {
mardiko::CUpdaterApp theApp;
}

int main(int /*argc*/, char** argv) {
  // The command line is ignored, Qt's own options included.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication application(qtArgc, qtArgv);

  // The message boxes' caption: the executable's name without its extension,
  // whatever Qt would guess from argv[0].
  const std::string executable = mardiko::ExecutablePath();
  if (!executable.empty()) QApplication::setApplicationName(QString::fromLocal8Bit(mardiko::ApplicationNameOf(executable)));

  return theApp.InitInstance();
}
