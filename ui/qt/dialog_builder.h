#pragma once

#include <QString>
#include <vector>

#include "dialog_template.h"

class QDialog;
class QFont;
class QIcon;
class QWidget;

namespace mardiko {

// Dialog units of a font: horizontal units are a quarter of the average
// character width, vertical units an eighth of the character height.
struct DialogUnits {
  int averageCharWidth;
  int charHeight;
  int ToPixelsX(int dlu) const { return averageCharWidth * dlu / 4; }
  int ToPixelsY(int dlu) const { return charHeight * dlu / 8; }
};

DialogUnits DialogUnitsOf(const QFont& font);

// Gives dialog its font, caption and fixed size and creates the controls of tpl
// as its children in template order, which is also their tab order. Texts are
// the catalogue's in the installed language (context tpl.textContext), and an
// edit is named, for screen readers, by the label just before it. Each
// control carries the object name "ctl<id>" and the property "controlId". The
// static icon shows icon; push buttons are never auto-default (Enter is the
// dialog's business) and only DefPushButton is the default.
std::vector<QWidget*> BuildDialog(QDialog& dialog, const DialogTemplate& tpl, const QIcon& icon);

// The control of dialog with id, or null.
QWidget* GetDlgItem(const QWidget& dialog, int id);

// Text exchange with a control as the platform's window text would do it: a
// static without the no-prefix style shows '&' as a mnemonic underline.
void SetDlgItemText(QWidget* control, const QString& text);
QString GetDlgItemText(const QWidget* control);

// The text without its mnemonic marks: "&x" is x, "&&" is one '&'.
QString PlainTextOf(const QString& text);

// "&x" underlines x, "&&" is one '&', everything else is shown as it stands.
QString MnemonicToRichText(const QString& text);

}  // namespace mardiko
