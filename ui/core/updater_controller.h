#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/device_port.h"
#include "platform/message_box.h"
#include "updater_view.h"

namespace mardiko {

class AppProfile;

// The main window's behaviour, with no toolkit: the path member and its
// exchanges with the field, the two work buttons, the close paths, the settings
// value and the device port. A view forwards its events here and shows what it
// is told. The controller is the message box of everything its buttons run.
class UpdaterController : public IMessageBox {
 public:
  // adapters: where the buttons find and open the adapter; the system's own
  // unless a test hands in another.
  UpdaterController(IUpdaterView& view, AppProfile& app, AdapterSystem& adapters = SystemAdapters());
  UpdaterController(const UpdaterController&) = delete;
  UpdaterController& operator=(const UpdaterController&) = delete;

  // The window has been created: restore the saved path into member and field.
  void OnInitDialog();
  // A command of the window: "EXIT" (2), "..." (1001), "Start" (1002),
  // "F/W Ver." (1003) and the OK command (1) that Enter gives; others are ignored.
  void OnCommand(int id);
  // Enter: presses the focused push button (its id, when it is one and enabled);
  // anywhere else it is the OK command, as there is no default button.
  void OnEnter(std::optional<int> focusedEnabledButton);
  // True when the system command was the controller's (16 to 31: the About box);
  // otherwise the view gives it the platform's default handling.
  bool OnSysCommand(unsigned int id);
  // Files dropped onto the window: the first fills the field as if typed.
  void OnDropFiles(const std::vector<std::string>& paths);
  // The window is being destroyed: the member (not the field) is saved.
  void OnDestroy();

  void OnOK();
  void OnCancel();
  void OnBrowse();
  void OnStart();
  void OnFirmwareVersion();

  void Show(std::string_view text) override { view_.ShowMessage(text); }

  const std::string& HexFile() const { return m_strHexFile; }
  DevicePort& Port() { return m_port; }

  // Tests without device discovery: "Start" and "F/W Ver." open this path instead.

  // Where the minimised window's icon goes along one axis: centred, rounding
  // up, with the division truncating toward zero as the platform's does.
  static int IconOffset(int clientExtent, int iconExtent) { return (clientExtent - iconExtent + 1) / 2; }

  // Folder the file dialog opens in: member (or, when empty, the settings file),
  // bounded to a path, cut at its last folder separator; the whole text when it
  // has none.
  static std::string BrowseInitialFolder(const std::string& member, const std::string& profileName);

 private:
  IUpdaterView& view_;
  AppProfile& app_;
  // m_hPort and the device-setup library with its entry points live in the port.
  DevicePort m_port;
  std::string m_strHexFile;
};

}  // namespace mardiko
