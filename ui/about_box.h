#pragma once

#include <QDialog>
#include <string>

// The two lines of the About box, from the version block of fileName: "MARDIKO
// Version " + Comments and LegalCopyright of the first translation. Both empty
// when the file, the block, the translation or Comments is missing; every
// failure is silent.
struct AboutLines {
  std::string version;
  std::string copyright;
};
AboutLines ReadAboutLines(const char* fileName);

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
