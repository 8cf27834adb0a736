#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "ui_language.h"

namespace mardiko {

// The Windows window's language and its resources in it. The English templates
// and strings are the program's own; the Japanese ones are made of the catalogue
// at build time (ts_to_rc.py).

// MARDIKO_LANGUAGE, else the user's UI language; read once.
UiLanguage WindowLanguage();

// Runs the dialog template id of the window's language modally (the English one
// where it has none); as DialogBoxParamA.
INT_PTR DialogBoxInLanguage(int id, HWND owner, DLGPROC proc, LPARAM param);

// String id of the window's language; empty when it has none.
std::wstring LoadStringInLanguage(int id);

// The catalogue's text of context and source in the window's language; nothing
// in English or where the catalogue has no translation.
std::optional<std::wstring> TranslatedText(const char* context, std::string_view source);

// A message of the core libraries in the window's language; nothing where its
// own bytes are to be shown (English, or a text the catalogue lacks).
std::optional<std::wstring> TranslatedMessage(std::string_view text);

// Text of the ANSI code page as UTF-16, as the ANSI services convert it.
std::wstring WideFromAnsi(std::string_view text);

// A label of dialog whose translated text is wider than its control takes the
// free room beside it (Japanese only; the English texts keep the template's).
void FitTranslatedLabels(HWND dialog);

}  // namespace mardiko
