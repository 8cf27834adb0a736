#include "about_box.h"

#include <QPushButton>

#include "app_icon.h"
#include "dialog_builder.h"
#include "templates.h"

namespace mardiko {

CAboutBox::CAboutBox(QWidget* parent) : QDialog(parent) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  BuildDialog(*this, kAboutDialogTemplate, LoadAppIcon());
  setWindowIcon(LoadAppIcon());
  if (auto* ok = qobject_cast<QPushButton*>(GetDlgItem(*this, kIdOk))) {
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  }
}

void CAboutBox::DoDataExchange() {
  // The text goes through c_str(), so a label shows it only up to the first zero byte.
  SetDlgItemText(GetDlgItem(*this, kIdAboutCopyright), QString::fromLocal8Bit(m_strCopyright.c_str()));
  SetDlgItemText(GetDlgItem(*this, kIdAboutVersion), QString::fromLocal8Bit(m_strVersion.c_str()));
}

bool CAboutBox::OnInitDialog() {
  AboutLines lines = ProgramAboutLines();
  m_strVersion = std::move(lines.version);
  m_strCopyright = std::move(lines.copyright);
  DoDataExchange();
  if (QWidget* ok = GetDlgItem(*this, kIdOk)) ok->setFocus(Qt::OtherFocusReason);
  return true;
}

void CAboutBox::showEvent(QShowEvent* event) {
  if (!initialised_) {
    // The flag limits the set-up to the first show; later ones keep the same lines and don't move
    // the focus to OK again.
    initialised_ = true;
    OnInitDialog();
  }
  QDialog::showEvent(event);
}

}  // namespace mardiko
