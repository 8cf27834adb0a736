#include "about_box.h"

#include <QPushButton>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "app_icon.h"
#include "dialog_builder.h"
#include "platform/module_file.h"
#include "platform/version_info.h"
#include "templates.h"

AboutLines ReadAboutLines(const char* fileName) {
  AboutLines lines;
  if (fileName == nullptr || *fileName == '\0') return lines;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(fileName, &handle);
  if (size == 0) return lines;
  std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[size + 1]);
  if (!block || !GetFileVersionInfoA(fileName, 0, size + 1, block.get())) return lines;

  LPVOID value = nullptr;
  unsigned int length = 0;
  // A translation entry is two WORDs, 4 bytes; with a shorter answer the copy below would read
  // past its end.
  if (!VerQueryValueA(block.get(), "\\VarFileInfo\\Translation", &value, &length) || length < 4) return lines;
  WORD translation[2];
  std::memcpy(translation, value, sizeof translation);

  char subBlock[100];
  // The two numbers become eight hex digits of the key: 0x0409 and 0x04b0 give
  // \StringFileInfo\040904b0\Comments.
  std::snprintf(subBlock, sizeof subBlock, "\\StringFileInfo\\%04x%04x\\Comments", translation[0], translation[1]);
  if (!VerQueryValueA(block.get(), subBlock, &value, &length)) return lines;
  lines.version = "MARDIKO Version " + std::string(static_cast<const char*>(value), length);

  std::snprintf(subBlock, sizeof subBlock, "\\StringFileInfo\\%04x%04x\\LegalCopyright", translation[0],
                translation[1]);
  // The version is already set here, so a block without LegalCopyright still yields the version
  // line.
  if (VerQueryValueA(block.get(), subBlock, &value, &length)) {
    lines.copyright.assign(static_cast<const char*>(value), length);
  }
  return lines;
}

CAboutBox::CAboutBox(QWidget* parent) : QDialog(parent) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  BuildDialog(*this, kAboutDialogTemplate, LoadAppIcon());
  setWindowIcon(LoadAppIcon());
  // The button exists only after BuildDialog, so this lookup has to follow it.
  if (auto* ok = qobject_cast<QPushButton*>(GetDlgItem(*this, kIdOk))) {
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  }
}

void CAboutBox::DoDataExchange() {
  SetDlgItemText(GetDlgItem(*this, kIdAboutCopyright), QString::fromLocal8Bit(m_strCopyright.c_str()));
  SetDlgItemText(GetDlgItem(*this, kIdAboutVersion), QString::fromLocal8Bit(m_strVersion.c_str()));
}

bool CAboutBox::OnInitDialog() {
  char fileName[PATH_MAX];
  const DWORD n = GetModuleFileNameA(nullptr, fileName, sizeof fileName);
  // A cut path could name another file; treat it as no file at all.
  if (n != 0 && n < sizeof fileName) {
    AboutLines lines = ReadAboutLines(fileName);
    m_strVersion = std::move(lines.version);
    m_strCopyright = std::move(lines.copyright);
  }
  DoDataExchange();
  if (QWidget* ok = GetDlgItem(*this, kIdOk)) ok->setFocus(Qt::OtherFocusReason);
  return true;
}

void CAboutBox::showEvent(QShowEvent* event) {
  // Showing the box again keeps the lines read the first time.
  if (!initialised_) {
    initialised_ = true;
    OnInitDialog();
  }
  QDialog::showEvent(event);
}
