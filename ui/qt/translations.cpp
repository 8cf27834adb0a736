#include "translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "byte_text.h"
#include "message_catalogue.h"

// lrelease's output of ui/translations/mardiko_ja.ts, built into the program.
extern const unsigned char kJapaneseCatalogue[];
extern const std::size_t kJapaneseCatalogue_size;

namespace mardiko {

WindowTranslations::~WindowTranslations() {
  Remove();
}

void WindowTranslations::Remove() {
  if (!installed_) return;
  QCoreApplication::removeTranslator(&own_);
  QCoreApplication::removeTranslator(&qt_);
  installed_ = false;
}

bool WindowTranslations::Use(UiLanguage language) {
  Remove();
  if (language == UiLanguage::English) return true;
  if (!own_.load(kJapaneseCatalogue, static_cast<int>(kJapaneseCatalogue_size))) return false;
  QCoreApplication::installTranslator(&own_);
  // Qt's own, where Debian's qt6-translations-l10n put them; without them Qt's
  // dialogs keep their English.
  if (qt_.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(&qt_);
  }
  installed_ = true;
  return true;
}

UiLanguage UserUiLanguage() {
  std::vector<std::string> preferred;
  for (const QString& tag : QLocale::system().uiLanguages()) preferred.push_back(tag.toStdString());
  return PickUiLanguage(std::getenv(kLanguageVariable), preferred);
}

QString Tr(const char* context, const char* source) {
  return QCoreApplication::translate(context, source);
}

QString TranslatedMessage(std::string_view text) {
  const std::optional<CatalogueMessage> entry = CatalogueMessageOf(text);
  if (!entry) return BytesToText(text);
  const QString translated = Tr(kMessagesContext, entry->source.c_str());
  // Untranslated: the program's own bytes, not a text rebuilt from the catalogue's.
  if (translated == QString::fromUtf8(entry->source)) return BytesToText(text);
  return entry->argument.empty() ? translated : translated.arg(BytesToText(entry->argument));
}

}  // namespace mardiko
