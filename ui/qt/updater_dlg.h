#pragma once

#include <QDialog>
#include <QIcon>
#include <optional>
#include <string>
#include <string_view>

#include "updater_controller.h"
#include "updater_view.h"

class QMenu;
class QPushButton;

namespace mardiko {

class AppProfile;

// The main window on Qt: the hex-file path, "...", "Start", "F/W Ver." and
// "EXIT". It builds template 102, forwards its events to the controller and
// shows what the controller tells it.
class CUpdaterDlg : public QDialog, public IUpdaterView {
 public:
  // adapters: as the controller's; the system's own unless a test hands in another.
  explicit CUpdaterDlg(AppProfile& app, QWidget* parent = nullptr, AdapterSystem& adapters = SystemAdapters());
  ~CUpdaterDlg() override;
  CUpdaterDlg(const CUpdaterDlg&) = delete;
  CUpdaterDlg& operator=(const CUpdaterDlg&) = delete;

  // Runs the window modally; the result says how it was closed (Accepted: OK).
  int DoModal();

  // The window's system commands; 16 to 31 open the About box.
  void OnSysCommand(unsigned int id, long long param);

  const std::string& HexFile() const { return controller_.HexFile(); }
  QMenu* SystemMenu() const { return m_pSystemMenu; }

  // Tests without device discovery: "Start" and "F/W Ver." open this path instead.

  // IUpdaterView
  std::string GetPathText() override;
  void SetPathText(const std::string& text) override;
  void EnableWorkButtons(bool enabled) override;
  std::optional<std::string> ChooseHexFile(const std::string& initialFolder) override;
  void ShowMessage(std::string_view text) override;
  void RunAboutBox() override;
  void EndDialog(Ending how) override;

 protected:
  bool OnInitDialog();
  void OnPaint();
  const QIcon& OnQueryDragIcon() const { return m_hIcon; }

  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void ShowSystemMenu(const QPoint& globalPos);

  QPushButton* m_btnFwVer = nullptr;
  QPushButton* m_btnStart = nullptr;
  QIcon m_hIcon;
  UpdaterController controller_;
  QMenu* m_pSystemMenu = nullptr;
  bool initialised_ = false;
};

}  // namespace mardiko
