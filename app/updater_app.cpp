#include "updater_app.h"

#include "platform/os_services.h"
#include "settings_location.h"
#include "updater_dlg.h"

namespace mardiko {

int CUpdaterApp::InitInstance() {
  // Without the executable's path there is no settings file: reads give the
  // empty path and the write fails silently.
  const std::string executable = ExecutablePath();
  if (!executable.empty()) SetProfileName(ChooseSettingsFile(executable, UserConfigFolder()));

  CUpdaterDlg dlg(*this);
  dlg.DoModal();
  return 0;
}

}  // namespace mardiko
