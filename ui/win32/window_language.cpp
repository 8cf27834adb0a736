#include "window_language.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "label_fit.h"
#include "mardiko_ja_strings.h"
#include "message_catalogue.h"

namespace mardiko {

namespace {

LANGID ResourceLanguageOf(UiLanguage language) {
  return language == UiLanguage::Japanese ? MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT)
                                          : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
}

const void* FindResourceData(LPCSTR type, int id, LANGID language) {
  HMODULE module = GetModuleHandleA(nullptr);
  HRSRC found = FindResourceExA(module, type, MAKEINTRESOURCEA(id), language);
  if (found == nullptr) return nullptr;
  HGLOBAL loaded = LoadResource(module, found);
  return loaded != nullptr ? LockResource(loaded) : nullptr;
}

// A string of a string table block in one language: block id / 16 + 1 holds 16
// counted UTF-16 strings.
std::wstring StringIn(int id, LANGID language) {
  const auto* p =
      static_cast<const WCHAR*>(FindResourceData(MAKEINTRESOURCEA(6) /* RT_STRING */, id / 16 + 1, language));
  if (p == nullptr) return {};
  for (int i = 0; i < id % 16; ++i) p += 1 + *p;
  return std::wstring(p + 1, *p);
}

}  // namespace

UiLanguage WindowLanguage() {
  static const UiLanguage language = [] {
    const std::string user = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE ? "ja" : "en";
    const std::string preferred[] = {user};
    return PickUiLanguage(std::getenv(kLanguageVariable), preferred);
  }();
  return language;
}

INT_PTR DialogBoxInLanguage(int id, HWND owner, DLGPROC proc, LPARAM param) {
  const void* tpl = FindResourceData(MAKEINTRESOURCEA(5) /* RT_DIALOG */, id, ResourceLanguageOf(WindowLanguage()));
  if (tpl == nullptr) tpl = FindResourceData(MAKEINTRESOURCEA(5), id, ResourceLanguageOf(UiLanguage::English));
  if (tpl == nullptr) return -1;
  return DialogBoxIndirectParamA(GetModuleHandleA(nullptr), static_cast<LPCDLGTEMPLATEA>(tpl), owner, proc, param);
}

std::wstring LoadStringInLanguage(int id) {
  return StringIn(id, ResourceLanguageOf(WindowLanguage()));
}

std::optional<std::wstring> TranslatedText(const char* context, std::string_view source) {
  if (WindowLanguage() != UiLanguage::Japanese) return std::nullopt;
  for (const CatalogueString& s : kCatalogueStrings) {
    if (s.id != 0 && std::strcmp(s.context, context) == 0 && source == s.source) {
      std::wstring text = StringIn(s.id, ResourceLanguageOf(UiLanguage::Japanese));
      if (!text.empty()) return text;
    }
  }
  return std::nullopt;
}

std::optional<std::wstring> TranslatedMessage(std::string_view text) {
  const std::optional<CatalogueMessage> entry = CatalogueMessageOf(text);
  if (!entry) return std::nullopt;
  std::optional<std::wstring> translated = TranslatedText(kMessagesContext, entry->source);
  if (!translated || entry->argument.empty()) return translated;
  if (const std::size_t mark = translated->find(L"%1"); mark != std::wstring::npos) {
    translated->replace(mark, 2, WideFromAnsi(entry->argument));
  }
  return translated;
}

std::wstring WideFromAnsi(std::string_view text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

void FitTranslatedLabels(HWND dialog) {
  if (WindowLanguage() == UiLanguage::English) return;
  RECT client{};
  GetClientRect(dialog, &client);
  std::vector<HWND> controls;
  std::vector<ControlRect> rects;
  for (HWND c = GetWindow(dialog, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    RECT r{};
    GetWindowRect(c, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    controls.push_back(c);
    rects.push_back(ControlRect{r.left, r.top, r.right, r.bottom});
  }
  HDC dc = GetDC(dialog);
  for (std::size_t i = 0; i < controls.size(); ++i) {
    char cls[16] = "";
    GetClassNameA(controls[i], cls, sizeof cls);
    const LONG style = GetWindowLongA(controls[i], GWL_STYLE);
    if (lstrcmpiA(cls, "Static") != 0 || (style & SS_TYPEMASK) != SS_LEFT) continue;
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(controls[i])) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(controls[i], text.data(), static_cast<int>(text.size()))));
    std::wstring shown;
    for (std::size_t k = 0; k < text.size(); ++k) {
      if (text[k] == L'&' && (style & SS_NOPREFIX) == 0 && ++k == text.size()) break;
      shown += text[k];
    }
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &extent);
    SelectObject(dc, old);
    std::vector<ControlRect> others = rects;
    others.erase(others.begin() + static_cast<std::ptrdiff_t>(i));
    const ControlRect& r = rects[i];
    const int width = FittedLabelWidth(r, extent.cx + 1, others, client.right);
    if (width != r.right - r.left) {
      SetWindowPos(controls[i], nullptr, 0, 0, width, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  ReleaseDC(dialog, dc);
}

}  // namespace mardiko
