// mardiko: the desktop window that rewrites the adapter's firmware.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "application_name.h"
#include "platform/os_services.h"
#include "translations.h"
#include "updater_app.h"

namespace {

mardiko::CUpdaterApp theApp;

// Without a display Qt gives up with an abort; say why instead.
bool HasDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform != nullptr && *platform != '\0') return true;  // the caller chose one (offscreen, vnc, ...)
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

int main(int /*argc*/, char** argv) {
  if (!HasDisplay()) {
    std::fprintf(stderr, "mardiko: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n");
    return 1;
  }
  // The command line is ignored, Qt's own options included.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication application(qtArgc, qtArgv);
  mardiko::WindowTranslations translations;
  translations.Use(mardiko::UserUiLanguage());  // a catalogue that fails to load leaves the English

  // The message boxes' caption: the executable's name without its extension,
  // whatever Qt would guess from argv[0].
  const std::string executable = mardiko::ExecutablePath();
  if (!executable.empty())
    QApplication::setApplicationName(QString::fromLocal8Bit(mardiko::ApplicationNameOf(executable)));

  return theApp.InitInstance();
}
