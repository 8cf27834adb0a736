/*
 * Turns a dialog template into Qt widgets and gives access to them by control id. BuildDialog sets
 * the font, derives the dialog units from it, sizes the dialog and then creates and places the
 * controls in template order. It names each widget after its id, which is how GetDlgItem finds it
 * later. For labels, SetDlgItemText keeps the plain text in a property, since the displayed text
 * may be markup, and GetDlgItemText returns that property.
 */
#include "dialog_builder.h"

#include <QDialog>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace mardiko {

namespace {

constexpr int kIconPixels = 32;  // a static icon takes the icon's own size

const char* kNoPrefixProperty = "noPrefix";

QWidget* CreateControl(QDialog& dialog, const ControlTemplate& c, const QIcon& icon) {
  switch (c.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
      auto* button = new QPushButton(QString::fromLocal8Bit(c.text), &dialog);
      // Qt makes push buttons in a dialog auto-default; switching that off leaves only a
      // DefPushButton as the default for Enter.
      button->setAutoDefault(false);
      button->setDefault(c.kind == ControlKind::DefPushButton);
      return button;
    }
    case ControlKind::Edit: {
      auto* edit = new QLineEdit(&dialog);
      edit->setFrame((c.style & kWsBorder) != 0);
      return edit;
    }
    case ControlKind::StaticText: {
      auto* label = new QLabel(&dialog);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      // Must be set before SetDlgItemText, which reads it to choose between plain text and
      // mnemonics.
      label->setProperty(kNoPrefixProperty, (c.style & kSsNoPrefix) != 0);
      SetDlgItemText(label, QString::fromLocal8Bit(c.text));
      return label;
    }
    case ControlKind::StaticIcon: {
      auto* label = new QLabel(&dialog);
      label->setPixmap(icon.pixmap(kIconPixels, kIconPixels));
      return label;
    }
  }
  return nullptr;
}

}  // namespace

DialogUnits DialogUnitsOf(const QFont& font) {
  QFontMetrics metrics(font);
  // The average width as dialog units define it: the alphabet's extent over 52, rounded.
  const int extent = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Halving after adding 1 rounds to the nearest: an extent of 340 gives 340 / 26 = 13, then 14 /
  // 2 = 7, where 340 / 52 is about 6.5.
  return DialogUnits{(extent / 26 + 1) / 2, metrics.height()};
}

std::vector<QWidget*> BuildDialog(QDialog& dialog, const DialogTemplate& tpl, const QIcon& icon) {
  QFont font(QString::fromLatin1(tpl.fontFamily), tpl.fontPointSize);
  // Steers Qt to a sans-serif substitute where the named family isn't installed.
  font.setStyleHint(QFont::SansSerif);
  dialog.setFont(font);
  dialog.setWindowTitle(QString::fromLocal8Bit(tpl.caption));
  // Measured only after setFont, because sizes and positions below depend on the font in use.
  const DialogUnits units = DialogUnitsOf(dialog.font());
  dialog.setFixedSize(units.ToPixelsX(tpl.cx), units.ToPixelsY(tpl.cy));

  std::vector<QWidget*> controls;
  QWidget* previousTabStop = nullptr;
  for (const ControlTemplate& c : tpl.controls) {
    QWidget* w = CreateControl(dialog, c, icon);
    w->setObjectName(QStringLiteral("ctl%1").arg(c.id));
    w->setProperty("controlId", c.id);
    if (c.kind == ControlKind::StaticIcon) {
      // The template's cx and cy are ignored here, so the picture is neither scaled nor clipped
      // with the font.
      w->setGeometry(units.ToPixelsX(c.x), units.ToPixelsY(c.y), kIconPixels, kIconPixels);
    } else {
      w->setGeometry(units.ToPixelsX(c.x), units.ToPixelsY(c.y), units.ToPixelsX(c.cx), units.ToPixelsY(c.cy));
    }
    const bool tabStop = (c.style & kWsTabStop) != 0;
    const bool focusable = c.kind != ControlKind::StaticText && c.kind != ControlKind::StaticIcon;
    // A control that takes input but has no tab stop can still get the focus by a click.
    w->setFocusPolicy(!focusable ? Qt::NoFocus : tabStop ? Qt::StrongFocus : Qt::ClickFocus);
    if (tabStop) {
      // Links each tab stop to the one before it, skipping controls without the style.
      if (previousTabStop != nullptr) QWidget::setTabOrder(previousTabStop, w);
      previousTabStop = w;
    }
    w->setVisible((c.style & kWsVisible) != 0);
    controls.push_back(w);
  }
  return controls;
}

QWidget* GetDlgItem(const QWidget& dialog, int id) {
  // Null when no direct child has the id, so callers check the result or pass it to
  // SetDlgItemText, which ignores null.
  return dialog.findChild<QWidget*>(QStringLiteral("ctl%1").arg(id), Qt::FindDirectChildrenOnly);
}

void SetDlgItemText(QWidget* control, const QString& text) {
  if (auto* label = qobject_cast<QLabel*>(control)) {
    label->setProperty("windowText", text);
    if (label->property(kNoPrefixProperty).toBool()) {
      label->setTextFormat(Qt::PlainText);
      label->setText(text);
    } else {
      label->setTextFormat(Qt::RichText);
      label->setText(MnemonicToRichText(text));
    }
  } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    edit->setText(text);
  } else if (auto* button = qobject_cast<QPushButton*>(control)) {
    button->setText(text);
  }
}

QString GetDlgItemText(const QWidget* control) {
  if (const auto* label = qobject_cast<const QLabel*>(control)) return label->property("windowText").toString();
  if (const auto* edit = qobject_cast<const QLineEdit*>(control)) return edit->text();
  if (const auto* button = qobject_cast<const QPushButton*>(control)) return button->text();
  return {};
}

// Underlines the character after a single "&", turns "&&" into one ampersand and drops a lone "&"
// at the end: "A&B && C" becomes "A<u>B</u> &amp; C" inside the span.
QString MnemonicToRichText(const QString& text) {
  QString html;
  for (qsizetype i = 0; i < text.size(); ++i) {
    QChar c = text[i];
    if (c == u'&' && i + 1 < text.size()) {
      ++i;
      if (text[i] == u'&') {
        html += QStringLiteral("&amp;");
      } else {
        html += QStringLiteral("<u>") + QString(text[i]).toHtmlEscaped() + QStringLiteral("</u>");
      }
    } else if (c != u'&') {
      // Escaping keeps characters such as "<" in the text from being read as markup.
      html += QString(c).toHtmlEscaped();
    }
  }
  // Rich text would fold runs of blanks; the platform's statics keep them.
  return QStringLiteral("<span style=\"white-space:pre\">") + html + QStringLiteral("</span>");
}

}  // namespace mardiko
