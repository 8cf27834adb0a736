#pragma once

#include <QString>
#include <QTranslator>
#include <string_view>

#include "ui_language.h"

namespace mardiko {

// The window's texts in the user's language on Qt: our catalogue (lrelease's
// output of ui/translations, built into the program) and Qt's own, which speaks
// for its dialogs' buttons and the file dialog.
class WindowTranslations {
 public:
  WindowTranslations() = default;
  WindowTranslations(const WindowTranslations&) = delete;
  WindowTranslations& operator=(const WindowTranslations&) = delete;
  ~WindowTranslations();

  // Installs language's catalogues into the application, replacing those of an
  // earlier call; English installs none. False when our catalogue failed to load.
  bool Use(UiLanguage language);

 private:
  void Remove();

  QTranslator own_;
  QTranslator qt_;
  bool installed_ = false;
};

// The user's language: MARDIKO_LANGUAGE, else the locale as Qt reads it (LANGUAGE,
// LC_ALL, LC_MESSAGES, LANG).
UiLanguage UserUiLanguage();

// The text of the catalogue in the installed language; source itself (an ASCII
// text of the program) when there is no translation.
QString Tr(const char* context, const char* source);

// A message of the core libraries as the message box shows it: translated when
// the catalogue has it, otherwise its bytes as they are.
QString TranslatedMessage(std::string_view text);

}  // namespace mardiko
