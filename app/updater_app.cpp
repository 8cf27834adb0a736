#include "updater_app.h"

#include <QApplication>
#include <climits>
#include <cstdlib>

#include "platform/module_file.h"
#include "settings_location.h"
#include "updater_dlg.h"

int CUpdaterApp::InitInstance() {
  char executable[PATH_MAX];
  const DWORD n = GetModuleFileNameA(nullptr, executable, sizeof executable);
  // Without the executable's path there is no settings file: reads give the
  // empty path and the write fails silently.
  if (n != 0 && n < sizeof executable) {
    SetProfileName(ChooseSettingsFile(executable, {std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")}));
  }

  CUpdaterDlg dlg(*this);
  dlg.DoModal();
  return 0;
}
