/*
 * Runs the main window and its commands in one class, with the path in m_strHexFile as the centre.
 * The path is loaded from the profile at the first show, carried between member and field by
 * UpdateData, and written back when the dialog finishes. The field is read only on OK, "Start" and
 * "F/W Ver.", so between those the member can differ from what the window shows. Downloads and
 * version queries share the one port and report through the dialog itself.
 */
#include "updater_dlg.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <climits>
#include <cstring>

#include "about_box.h"
#include "app_icon.h"
#include "app_profile.h"
#include "device/download.h"
#include "device/version_query.h"
#include "dialog_builder.h"
#include "templates.h"

namespace {

constexpr const char* kSection = "Setting";
constexpr const char* kKey = "Filename";
// The size includes the closing NUL, so the longest path kept is kMaxPath - 1 bytes.
constexpr std::size_t kMaxPath = PATH_MAX;

QPushButton* Button(const QWidget& dialog, int id) {
  return qobject_cast<QPushButton*>(GetDlgItem(dialog, id));
}

}  // namespace

// The controls must exist before they are connected, so BuildDialog comes ahead of the lookups.
// The port receives the dialog as its first argument, and finished leads to OnDestroy however the
// dialog was ended.
CUpdaterDlg::CUpdaterDlg(AppProfile& app, QWidget* parent)
    : QDialog(parent), m_port(*this), m_hIcon(LoadAppIcon()), app_(app) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  BuildDialog(*this, kMainDialogTemplate, m_hIcon);

  // The command ids of the template; the handlers in the order of the message map.
  connect(Button(*this, kIdCancel), &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(Button(*this, kIdStart), &QPushButton::clicked, this, [this] { OnStart(); });
  connect(Button(*this, kIdBrowse), &QPushButton::clicked, this, [this] { OnBrowse(); });
  connect(this, &QDialog::finished, this, [this] { OnDestroy(); });
  connect(Button(*this, kIdFirmwareVersion), &QPushButton::clicked, this, [this] { OnFirmwareVersion(); });
}

CUpdaterDlg::~CUpdaterDlg() = default;

int CUpdaterDlg::DoModal() {
  return exec();
}

void CUpdaterDlg::Show(std::string_view text) {
  QMessageBox box(this);
  box.setWindowTitle(QApplication::applicationName());
  box.setTextFormat(Qt::PlainText);  // paths in messages are not markup
  box.setText(QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())));
  box.setIcon(QMessageBox::NoIcon);
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

// No check is made on the text; the result is true in both directions.
bool CUpdaterDlg::UpdateData(bool saveAndValidate) {
  DoDataExchange(saveAndValidate);
  return true;
}

void CUpdaterDlg::DoDataExchange(bool save) {
  // The two button pointers are looked up at the first exchange and kept from then on. Code that
  // uses them must have run UpdateData at least once.
  if (m_btnFwVer == nullptr) m_btnFwVer = Button(*this, kIdFirmwareVersion);
  if (m_btnStart == nullptr) m_btnStart = Button(*this, kIdStart);
  QWidget* edit = GetDlgItem(*this, kIdHexFileEdit);
  if (save) {
    m_strHexFile = GetDlgItemText(edit).toLocal8Bit().toStdString();
  } else {
    SetDlgItemText(edit, QString::fromLocal8Bit(m_strHexFile.data(), static_cast<qsizetype>(m_strHexFile.size())));
  }
}

bool CUpdaterDlg::OnInitDialog() {
  // The member is still empty here, so this exchange clears the field and fills the button
  // pointers. The second one below shows the stored path.
  UpdateData(false);

  // The title bar's menu belongs to the window manager; the window's own
  // context menu carries the About entry instead.
  const char* aboutText = LoadResourceString(kIdsAboutEntry);
  if (*aboutText != '\0') {
    m_pSystemMenu = new QMenu(this);
    m_pSystemMenu->setObjectName(QStringLiteral("systemMenu"));
    m_pSystemMenu->addSeparator();
    QAction* about = m_pSystemMenu->addAction(QString::fromLocal8Bit(aboutText));
    about->setData(kIdmAboutBox);
    connect(m_pSystemMenu, &QMenu::triggered, this,
            [this](QAction* action) { OnSysCommand(action->data().toUInt(), 0); });
  }

  setWindowIcon(m_hIcon);

  m_strHexFile = app_.GetProfileStringA(kSection, kKey, nullptr);
  UpdateData(false);

  // The port starts closed (DevicePort's own state). The focus goes to the
  // first control with a tab stop, "EXIT".
  if (QWidget* first = GetDlgItem(*this, kIdCancel)) first->setFocus(Qt::OtherFocusReason);
  return true;
}

void CUpdaterDlg::showEvent(QShowEvent* event) {
  if (!initialised_) {
    // Set before the call, so that a later show neither adds a second menu nor replaces the
    // current path with the stored one.
    initialised_ = true;
    OnInitDialog();
  }
  QDialog::showEvent(event);
}

void CUpdaterDlg::paintEvent(QPaintEvent* event) {
  if (isMinimized()) {
    OnPaint();
    return;
  }
  QDialog::paintEvent(event);
}

void CUpdaterDlg::OnPaint() {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  const int icon = style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, this);
  // With a width of 160 and an icon of 32 this is (160 - 32 + 1) / 2 = 64; with 161 it is 130 / 2
  // = 65, the half pixel rounded up.
  const int x = IconOffset(width(), icon);
  const int y = IconOffset(height(), icon);
  m_hIcon.paint(&painter, x, y, icon, icon);
}

void CUpdaterDlg::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // The number pad's Enter carries KeypadModifier and has to pass as plain too.
  const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
  if (enter && plain) {
    // With no default button, Enter presses the focused push button, and
    // anywhere else it is the OK command.
    if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button != nullptr && button->isEnabled()) {
      // click() emits clicked, so the key takes the same path as the mouse. A disabled button
      // counts as no button and falls through to OnOK.
      button->click();
    } else {
      OnOK();
    }
    return;
  }
  const bool shiftF10 = event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
  if (shiftF10 || (event->key() == Qt::Key_Menu && plain)) {
    ShowSystemMenu(mapToGlobal(QPoint(0, 0)));
    return;
  }
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    OnCancel();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CUpdaterDlg::contextMenuEvent(QContextMenuEvent* event) {
  ShowSystemMenu(event->globalPos());
  event->accept();
}

void CUpdaterDlg::ShowSystemMenu(const QPoint& globalPos) {
  if (m_pSystemMenu != nullptr) m_pSystemMenu->exec(globalPos);
}

void CUpdaterDlg::OnSysCommand(unsigned int id, long long /*param*/) {
  // Masking the low four bits maps 0x0010 to 0x001F onto kIdmAboutBox: 0x001F & 0xFFF0 is 0x0010.
  if ((id & 0xFFF0u) == kIdmAboutBox) {
    CAboutBox about(this);
    about.DoModal();
    return;
  }
  constexpr unsigned int kScClose = 0xF060;  // the Close command; the rest are the window manager's
  if ((id & 0xFFF0u) == kScClose) close();
}

// Works on a copy that is cut to the buffer before the slash is searched. "/home/u/fw.hex" has its
// last slash at index 7 and gives "/home/u"; "/fw.hex" gives "/"; "fw.hex" comes back whole.
std::string CUpdaterDlg::BrowseInitialFolder(const std::string& member, const std::string& profileName) {
  const std::string& source = member.empty() ? profileName : member;
  char folder[kMaxPath];
  const std::size_t n = source.size() < sizeof folder - 1 ? source.size() : sizeof folder - 1;
  std::memcpy(folder, source.data(), n);
  folder[n] = '\0';
  // '/' never occurs inside a multibyte character of UTF-8, so a byte search is exact.
  if (char* slash = std::strrchr(folder, '/')) {
    slash[slash == folder ? 1 : 0] = '\0';  // a file in "/" opens "/", not the current folder
  }
  return folder;
}

void CUpdaterDlg::OnBrowse() {
  QFileDialog dialog(this);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);  // no existence check
  dialog.setDefaultSuffix(QStringLiteral("hex"));
  dialog.setNameFilters({QStringLiteral("Hex File (*.hex)"), QStringLiteral("All Files (*)")});
  // The folder follows the member, not text typed into the field since the last exchange.
  const std::string folder = BrowseInitialFolder(m_strHexFile, app_.ProfileName());
  dialog.setDirectory(QString::fromLocal8Bit(folder.data(), static_cast<qsizetype>(folder.size())));

  // On cancel both the member and the field keep their values.
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    QByteArray path = dialog.selectedFiles().constFirst().toLocal8Bit();
    // Leaves room for a closing NUL within kMaxPath. The cut counts bytes, not characters.
    if (static_cast<std::size_t>(path.size()) >= kMaxPath) path.truncate(kMaxPath - 1);
    m_strHexFile = path.toStdString();
    UpdateData(false);
  }
}

// Saves the member, not the field, so the text must have been exchanged before the dialog
// finishes.
void CUpdaterDlg::OnDestroy() {
  app_.WriteProfileStringA(kSection, kKey, m_strHexFile.c_str());
}

void CUpdaterDlg::OnOK() {
  // Must come before accept(), which emits finished and so makes OnDestroy write the member.
  UpdateData(true);
  accept();
}

// Makes no exchange: text typed since the last one is not what OnDestroy saves.
void CUpdaterDlg::OnCancel() {
  reject();
}

void CUpdaterDlg::OnStart() {
  // Takes the typed path for the download and makes sure that the two button pointers used next
  // are set.
  UpdateData(true);
  m_btnStart->setEnabled(false);
  m_btnFwVer->setEnabled(false);

  DownloadOptions options;
  // Empty unless SetPortPathForTesting was called.
  options.portPath = portPathForTesting_;
  const DownloadOutcome outcome = RunFirmwareDownload(m_strHexFile, m_port, *this, options);
  // Once the port has been opened, both stay disabled until the program ends.
  if (outcome == DownloadOutcome::LoadFailed || outcome == DownloadOutcome::OpenFailed) {
    m_btnStart->setEnabled(true);
    m_btnFwVer->setEnabled(true);
  }
}

void CUpdaterDlg::OnFirmwareVersion() {
  // Brings the typed path into the member, so OnDestroy saves it even if the dialog is then
  // cancelled. Unlike OnStart, this method does not switch the buttons.
  UpdateData(true);
  VersionOptions options;
  options.portPath = portPathForTesting_;
  QueryFirmwareVersion(m_port, *this, options);
}
