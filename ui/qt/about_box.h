#pragma once

#include <QDialog>
#include <string>

#include "platform/about_lines.h"

namespace mardiko {

// The About box: icon, version line, copyright line and OK.
class CAboutBox : public QDialog {
 public:
  explicit CAboutBox(QWidget* parent = nullptr);

  int DoModal() { return exec(); }

  std::string m_strCopyright;
  std::string m_strVersion;

 protected:
  void DoDataExchange();
  bool OnInitDialog();
  void showEvent(QShowEvent* event) override;

 private:
  bool initialised_ = false;
};

}  // namespace mardiko
