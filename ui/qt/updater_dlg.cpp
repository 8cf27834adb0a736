#include "updater_dlg.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <functional>
#include <vector>

#include "about_box.h"
#include "app_icon.h"
#include "byte_text.h"
#include "dialog_builder.h"
#include "dropped_files.h"
#include "templates.h"
#include "translations.h"

namespace mardiko {

namespace {

QPushButton* Button(const QWidget& dialog, int id) {
  return qobject_cast<QPushButton*>(GetDlgItem(dialog, id));
}

// Drops of files onto the path field are the window's; text drops stay the field's.
class FileDropFilter : public QObject {
 public:
  FileDropFilter(QObject* parent, std::function<void(const std::vector<std::string>&)> onDrop)
      : QObject(parent), onDrop_(std::move(onDrop)) {}
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    const auto type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
    auto* drop = static_cast<QDropEvent*>(event);
    // The cast above holds for all three types, since Qt derives the enter and move events from
    // QDropEvent. The files are read again for each event, so enter, move and drop are judged by
    // the same test.
    const std::vector<std::string> files = DroppedFiles(*drop->mimeData());
    // Returning false passes the event on to the field, which is how a text drop reaches it;
    // returning true keeps the field from inserting the URL as text.
    if (files.empty()) return false;
    drop->acceptProposedAction();
    if (type == QEvent::Drop) onDrop_(files);
    return true;
  }

 private:
  std::function<void(const std::vector<std::string>&)> onDrop_;
};

}  // namespace

// BuildDialog has to come first: the button lookups, the event filter and the connections below
// all need the controls it creates.
CUpdaterDlg::CUpdaterDlg(AppProfile& app, QWidget* parent, AdapterSystem& adapters)
    : QDialog(parent), m_hIcon(LoadAppIcon()), controller_(*this, app, adapters) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  BuildDialog(*this, kMainDialogTemplate, m_hIcon);
  m_btnFwVer = Button(*this, kIdFirmwareVersion);
  m_btnStart = Button(*this, kIdStart);
  setAcceptDrops(true);
  // The field would otherwise take the drop itself, because it lies above the dialog. The filter
  // is a child of the dialog and is deleted with it.
  GetDlgItem(*this, kIdHexFileEdit)
      ->installEventFilter(
          new FileDropFilter(this, [this](const std::vector<std::string>& files) { controller_.OnDropFiles(files); }));

  for (int id : {kIdCancel, kIdStart, kIdBrowse, kIdFirmwareVersion}) {
    connect(Button(*this, id), &QPushButton::clicked, this, [this, id] { controller_.OnCommand(id); });
  }
  connect(this, &QDialog::finished, this, [this] { controller_.OnDestroy(); });
}

CUpdaterDlg::~CUpdaterDlg() = default;

int CUpdaterDlg::DoModal() {
  return exec();
}

std::string CUpdaterDlg::GetPathText() {
  return TextToBytes(GetDlgItemText(GetDlgItem(*this, kIdHexFileEdit)));
}

void CUpdaterDlg::SetPathText(const std::string& text) {
  SetDlgItemText(GetDlgItem(*this, kIdHexFileEdit), BytesToText(text));
}

void CUpdaterDlg::EnableWorkButtons(bool enabled) {
  m_btnStart->setEnabled(enabled);
  m_btnFwVer->setEnabled(enabled);
}

std::optional<std::string> CUpdaterDlg::ChooseHexFile(const std::string& initialFolder) {
  QFileDialog dialog(this);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);  // no existence check
  dialog.setDefaultSuffix(QStringLiteral("hex"));
  dialog.setNameFilters(
      {Tr(kFileDialogContext, kHexFilterName), Tr(kFileDialogContext, kAllFilesFilterName) + QStringLiteral(" (*)")});
  dialog.setDirectory(BytesToText(initialFolder));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return TextToBytes(dialog.selectedFiles().constFirst());
}

void CUpdaterDlg::ShowMessage(std::string_view text) {
  QMessageBox box(this);
  box.setWindowTitle(QApplication::applicationName());
  box.setTextFormat(Qt::PlainText);  // paths in messages are not markup
  box.setText(TranslatedMessage(text));
  box.setIcon(QMessageBox::NoIcon);
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

void CUpdaterDlg::RunAboutBox() {
  CAboutBox about(this);
  about.DoModal();
}

// Both branches emit finished, so the controller's OnDestroy runs for either ending.
void CUpdaterDlg::EndDialog(Ending how) {
  if (how == Ending::Ok) {
    accept();
  } else {
    reject();
  }
}

bool CUpdaterDlg::OnInitDialog() {
  // The title bar's menu belongs to the window manager; the window's own
  // context menu carries the About entry instead.
  const char* aboutText = LoadResourceString(kIdsAboutEntry);
  if (*aboutText != '\0') {
    m_pSystemMenu = new QMenu(this);
    m_pSystemMenu->setObjectName(QStringLiteral("systemMenu"));
    m_pSystemMenu->addSeparator();
    QAction* about = m_pSystemMenu->addAction(Tr(kMainWindowContext, aboutText));
    about->setData(kIdmAboutBox);
    connect(m_pSystemMenu, &QMenu::triggered, this,
            [this](QAction* action) { OnSysCommand(action->data().toUInt(), 0); });
  }

  setWindowIcon(m_hIcon);
  controller_.OnInitDialog();

  // The focus goes to the first control with a tab stop, "EXIT".
  if (QWidget* first = GetDlgItem(*this, kIdCancel)) first->setFocus(Qt::OtherFocusReason);
  return true;
}

void CUpdaterDlg::showEvent(QShowEvent* event) {
  if (!initialised_) {
    // Set before the call, so that hiding and showing the window again, or a show event during
    // initialisation, does not build a second menu.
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
  const int x = UpdaterController::IconOffset(width(), icon);
  const int y = UpdaterController::IconOffset(height(), icon);
  m_hIcon.paint(&painter, x, y, icon, icon);
}

void CUpdaterDlg::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // The Enter key of the number pad comes with KeypadModifier, so that modifier counts as plain.
  const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
  if (enter && plain) {
    // Stays empty when the focus is not on a push button or the button is disabled; the controller
    // then learns that Enter pressed no button.
    std::optional<int> focusedButton;
    if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button != nullptr && button->isEnabled()) {
      focusedButton = button->property("controlId").toInt();
    }
    controller_.OnEnter(focusedButton);
    return;
  }
  const bool shiftF10 = event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
  if (shiftF10 || (event->key() == Qt::Key_Menu && plain)) {
    ShowSystemMenu(mapToGlobal(QPoint(0, 0)));
    return;
  }
  // Handled here so that Escape goes through the controller and not straight to QDialog's own
  // reject.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    controller_.OnCancel();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CUpdaterDlg::contextMenuEvent(QContextMenuEvent* event) {
  ShowSystemMenu(event->globalPos());
  event->accept();
}

void CUpdaterDlg::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedFiles(*event->mimeData()).empty()) event->acceptProposedAction();
}

void CUpdaterDlg::dropEvent(QDropEvent* event) {
  const std::vector<std::string> files = DroppedFiles(*event->mimeData());
  if (files.empty()) return;
  event->acceptProposedAction();
  controller_.OnDropFiles(files);
}

void CUpdaterDlg::ShowSystemMenu(const QPoint& globalPos) {
  if (m_pSystemMenu != nullptr) m_pSystemMenu->exec(globalPos);
}

void CUpdaterDlg::OnSysCommand(unsigned int id, long long /*param*/) {
  // The controller has the first say; an id it takes is not looked at again.
  if (controller_.OnSysCommand(id)) return;
  constexpr unsigned int kScClose = 0xF060;  // the Close command; the rest are the window manager's
  // The low four bits are masked out: 0xF063 & 0xFFF0 is 0xF060, so 0xF060 to 0xF06F all close the
  // window.
  if ((id & 0xFFF0u) == kScClose) close();
}

}  // namespace mardiko
