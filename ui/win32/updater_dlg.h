#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "updater_controller.h"
#include "updater_view.h"

namespace mardiko {

class AppProfile;

// The main window on Win32: dialog template 102 run by the platform's dialog
// manager. Its dialog procedure forwards the messages to the controller and
// shows what the controller tells it.
class CUpdaterDlg : public IUpdaterView {
 public:
  explicit CUpdaterDlg(AppProfile& app);
  CUpdaterDlg(const CUpdaterDlg&) = delete;
  CUpdaterDlg& operator=(const CUpdaterDlg&) = delete;

  // Runs the window modally; IDOK or IDCANCEL as it was closed, -1 when it could not be made.
  INT_PTR DoModal();

  // IUpdaterView
  std::string GetPathText() override;
  void SetPathText(const std::string& text) override;
  void EnableWorkButtons(bool enabled) override;
  std::optional<std::string> ChooseHexFile(const std::string& initialFolder) override;
  void ShowMessage(std::string_view text) override;
  void RunAboutBox() override;
  void EndDialog(Ending how) override;

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR OnMessage(UINT message, WPARAM wParam);
  BOOL OnInitDialog();
  void AddAboutEntry();
  BOOL OnPaint();
  void OnDropFiles(HDROP drop);

  HWND m_hWnd = nullptr;
  HICON m_hIcon = nullptr;
  std::string caption_;  // the message boxes': the executable's name without its extension
  UpdaterController controller_;
};

}  // namespace mardiko
