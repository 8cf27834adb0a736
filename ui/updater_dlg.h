#pragma once

#include <QDialog>
#include <QIcon>
#include <optional>
#include <string>
#include <string_view>

#include "device/device_port.h"
#include "platform/message_box.h"

class AppProfile;
class QMenu;
class QPushButton;

// The main window: the hex-file path, "...", "Start", "F/W Ver." and "EXIT".
// It owns the path, the two work buttons, the icon and the device port, and it
// is the message box of everything its buttons run.
class CUpdaterDlg : public QDialog, public IMessageBox {
 public:
  explicit CUpdaterDlg(AppProfile& app, QWidget* parent = nullptr);
  ~CUpdaterDlg() override;
  CUpdaterDlg(const CUpdaterDlg&) = delete;
  CUpdaterDlg& operator=(const CUpdaterDlg&) = delete;

  // Runs the window modally; the result says how it was closed (Accepted: OK).
  int DoModal();

  // A modal box captioned with the application's name, the text and OK.
  void Show(std::string_view text) override;

  // Controls into members (true) or members into controls (false).
  bool UpdateData(bool saveAndValidate);

  // The window's system commands; 16 to 31 open the About box.
  void OnSysCommand(unsigned int id, long long param);

  // Where the minimised window's icon goes along one axis: centred, rounding
  // up, with the division truncating toward zero as the platform's does.
  static int IconOffset(int clientExtent, int iconExtent) { return (clientExtent - iconExtent + 1) / 2; }

  // Folder the file dialog opens in: member (or, when empty, the settings file)
  // cut at its last '/'; the whole text when it has none.
  static std::string BrowseInitialFolder(const std::string& member, const std::string& profileName);

  const std::string& HexFile() const { return m_strHexFile; }
  QMenu* SystemMenu() const { return m_pSystemMenu; }

  // Tests without device discovery: "Start" and "F/W Ver." open this path instead.
  void SetPortPathForTesting(std::string path) { portPathForTesting_ = std::move(path); }

 protected:
  void DoDataExchange(bool save);
  bool OnInitDialog();
  void OnPaint();
  const QIcon& OnQueryDragIcon() const { return m_hIcon; }
  void OnStart();
  void OnBrowse();
  void OnDestroy();
  void OnFirmwareVersion();
  void OnOK();
  void OnCancel();

  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void ShowSystemMenu(const QPoint& globalPos);

  // m_hPort and the device-setup library with its entry points live in the port.
  DevicePort m_port;
  QPushButton* m_btnFwVer = nullptr;
  QPushButton* m_btnStart = nullptr;
  std::string m_strHexFile;
  QIcon m_hIcon;

  AppProfile& app_;
  QMenu* m_pSystemMenu = nullptr;
  bool initialised_ = false;
  std::optional<std::string> portPathForTesting_;
};
