#include "dialog_builder.h"

#include <QDialog>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRect>

#include "label_fit.h"

#include "translations.h"

namespace mardiko {

namespace {

constexpr int kIconPixels = 32;  // a static icon takes the icon's own size

const char* kNoPrefixProperty = "noPrefix";

QWidget* CreateControl(QDialog& dialog, const ControlTemplate& c, const char* context, const QIcon& icon) {
  switch (c.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
      auto* button = new QPushButton(Tr(context, c.text), &dialog);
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
      label->setProperty(kNoPrefixProperty, (c.style & kSsNoPrefix) != 0);
      SetDlgItemText(label, Tr(context, c.text));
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

ControlRect RectOf(const QWidget& w) {
  const QRect g = w.geometry();
  return ControlRect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

// A translated label wider than its control takes the free room beside it.
void FitTranslatedLabel(const QDialog& dialog, QWidget& label, const std::vector<QWidget*>& controls) {
  const int needed = label.fontMetrics().horizontalAdvance(PlainTextOf(GetDlgItemText(&label))) + 1;
  std::vector<ControlRect> others;
  for (const QWidget* other : controls) {
    if (other != &label) others.push_back(RectOf(*other));
  }
  QRect r = label.geometry();
  r.setWidth(FittedLabelWidth(RectOf(label), needed, others, dialog.width()));
  label.setGeometry(r);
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
  font.setStyleHint(QFont::SansSerif);
  dialog.setFont(font);
  dialog.setWindowTitle(Tr(tpl.textContext, tpl.caption));
  const DialogUnits units = DialogUnitsOf(dialog.font());
  dialog.setFixedSize(units.ToPixelsX(tpl.cx), units.ToPixelsY(tpl.cy));

  std::vector<QWidget*> controls;
  QWidget* previousTabStop = nullptr;
  for (const ControlTemplate& c : tpl.controls) {
    QWidget* w = CreateControl(dialog, c, tpl.textContext, icon);
    w->setObjectName(QStringLiteral("ctl%1").arg(c.id));
    w->setProperty("controlId", c.id);
    if (c.kind == ControlKind::StaticIcon) {
      w->setGeometry(units.ToPixelsX(c.x), units.ToPixelsY(c.y), kIconPixels, kIconPixels);
    } else {
      w->setGeometry(units.ToPixelsX(c.x), units.ToPixelsY(c.y), units.ToPixelsX(c.cx), units.ToPixelsY(c.cy));
    }
    const bool tabStop = (c.style & kWsTabStop) != 0;
    const bool focusable = c.kind != ControlKind::StaticText && c.kind != ControlKind::StaticIcon;
    w->setFocusPolicy(!focusable ? Qt::NoFocus : tabStop ? Qt::StrongFocus : Qt::ClickFocus);
    if (tabStop) {
      if (previousTabStop != nullptr) QWidget::setTabOrder(previousTabStop, w);
      previousTabStop = w;
    }
    w->setVisible((c.style & kWsVisible) != 0);
    controls.push_back(w);
  }
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const ControlTemplate& c = tpl.controls[i];
    if (c.kind == ControlKind::StaticText && Tr(tpl.textContext, c.text) != QString::fromLatin1(c.text)) {
      FitTranslatedLabel(dialog, *controls[i], controls);
    }
    // A field is named by the label just before it, as a screen reader looks for it.
    if (c.kind == ControlKind::Edit && i > 0 && tpl.controls[i - 1].kind == ControlKind::StaticText) {
      auto* label = qobject_cast<QLabel*>(controls[i - 1]);
      label->setBuddy(controls[i]);
      controls[i]->setAccessibleName(PlainTextOf(GetDlgItemText(label)));
    }
    if (c.kind == ControlKind::StaticIcon) controls[i]->setAccessibleName(dialog.windowTitle());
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

QString PlainTextOf(const QString& text) {
  QString plain;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && ++i == text.size()) break;  // a last '&' shows nothing
    plain += text[i];
  }
  return plain;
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
