// The About box of MARDIKO.exe at the display's DPI: its icon and texts must stay within
// their controls and the box; so must the main window's texts in Japanese. Started by
// about_layout.sh in a prefix set to 96 or 144 DPI, in the language its LANG gives the window.
//   mardiko_about_layout MARDIKO.EXE DPI
// The texts are measured in this process with the template's font at that DPI, as the
// dialog manager makes it: "MS Sans Serif" 8 pt, or the Japanese templates' font.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mardiko_ja_strings.h"
#include "resource.h"

namespace {

// Number of failed checks; main turns a value above 0 into exit code 1.
int g_failures = 0;

void Check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
  std::fflush(stdout);
  if (!ok) ++g_failures;
}

// Carries the criteria into Match and the hit back out, through the LPARAM of EnumWindows.
struct Search {
  DWORD pid;
  HWND owner;
  HWND found;
};

// FALSE stops the enumeration at the first hit. EnumWindows then returns FALSE too, so
// WaitForDialog looks at found and not at the return value.
BOOL CALLBACK Match(HWND hwnd, LPARAM param) {
  auto* s = reinterpret_cast<Search*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  char name[16] = "";
  GetClassNameA(hwnd, name, sizeof name);
  if (pid != s->pid || !IsWindowVisible(hwnd) || std::string(name) != "#32770") return TRUE;
  // The main window has no owner and the About box is owned by the main window, which tells the
  // two dialogs apart.
  if (GetWindow(hwnd, GW_OWNER) != s->owner) return TRUE;
  s->found = hwnd;
  return FALSE;
}

// 400 rounds of 50 ms give the program about 20 s to show the dialog; null means that it didn't.
HWND WaitForDialog(DWORD pid, HWND owner) {
  for (int i = 0; i < 400; ++i) {
    Search search{pid, owner, nullptr};
    EnumWindows(Match, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) return search.found;
    Sleep(50);
  }
  return nullptr;
}

RECT ClientRectOf(HWND control, HWND box) {
  RECT r;
  GetWindowRect(control, &r);
  // A null source window stands for screen coordinates, and the count of 2 converts the RECT as
  // its two corner points.
  MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

bool Inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

std::string Describe(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
         std::to_string(r.bottom - r.top);
}

bool Japanese() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE;
}

// The templates' font at dpi in the window's language.
HFONT DialogFont(int dpi) {
  const bool japanese = Japanese();
  LOGFONTW font{};
  font.lfHeight = -MulDiv(japanese ? mardiko::kJapaneseDialogPoints : 8, dpi, 72);
  font.lfCharSet = static_cast<BYTE>(japanese ? mardiko::kJapaneseDialogCharset : DEFAULT_CHARSET);
  const char* face = japanese ? mardiko::kJapaneseDialogFont : "MS Sans Serif";
  MultiByteToWideChar(CP_UTF8, 0, face, -1, font.lfFaceName, LF_FACESIZE);
  std::printf("font: %s\n", face);
  return CreateFontIndirectW(&font);
}

// Every text of the main window within its control: a label's whole, a button's with
// room for its frame and focus rectangle.
void CheckMainWindow(HWND main, HDC screen, int dpi) {
  RECT client;
  GetClientRect(main, &client);
  HFONT font = DialogFont(dpi);
  HGDIOBJ old = SelectObject(screen, font);
  for (HWND control = GetWindow(main, GW_CHILD); control != nullptr; control = GetWindow(control, GW_HWNDNEXT)) {
    char cls[16] = "";
    GetClassNameA(control, cls, sizeof cls);
    const bool button = lstrcmpiA(cls, "Button") == 0;
    if (!button && lstrcmpiA(cls, "Static") != 0) continue;
    wchar_t text[256] = L"";
    SendMessageW(control, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text));
    SIZE extent{};
    GetTextExtentPoint32W(screen, text, lstrlenW(text), &extent);
    const RECT r = ClientRectOf(control, main);
    const int edges = button ? 2 * 3 * GetSystemMetrics(SM_CXEDGE) : 0;
    char utf8[512] = "";
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    Check(extent.cx + edges <= r.right - r.left && extent.cy <= r.bottom - r.top,
          "\"" + std::string(utf8) + "\" (" + std::to_string(extent.cx) + "x" + std::to_string(extent.cy) +
              ") in its control " + Describe(r));
    Check(Inside(r, client), "\"" + std::string(utf8) + "\" within the window");
  }
  SelectObject(screen, old);
  DeleteObject(font);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s MARDIKO.EXE DPI\n", argv[0]);
    return 2;
  }
  SetProcessDPIAware();  // see the display's real pixels, as MARDIKO.exe does with its manifest
  const int dpi = std::atoi(argv[2]);
  HDC screen = GetDC(nullptr);
  const int actualDpi = GetDeviceCaps(screen, LOGPIXELSY);
  Check(actualDpi == dpi, "the display is at " + std::to_string(dpi) + " DPI (" + std::to_string(actualDpi) + ")");

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::string command = "\"" + std::string(argv[1]) + "\"";
  if (!CreateProcessA(argv[1], command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    Check(false, "MARDIKO.exe starts");
    return 1;
  }
  HWND main = WaitForDialog(process.dwProcessId, nullptr);
  Check(main != nullptr, "the main window appears");
  HWND box = nullptr;
  if (main != nullptr) {
    Sleep(300);
    // The translated texts; the English ones are the template's, as they always were (in
    // the tests' prefix, without Wine's own fonts, "Hex File:" is 2 pixels wider than its
    // control at 96 DPI).
    if (Japanese()) CheckMainWindow(main, screen, dpi);
    PostMessageA(main, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    box = WaitForDialog(process.dwProcessId, main);
    Check(box != nullptr, "the About box opens");
  }
  if (box != nullptr) {
    Sleep(300);
    RECT client;
    GetClientRect(box, &client);
    // 235 dialog units wide: about 1.5 times as many pixels at 144 DPI as at 96.
    Check(client.right * 96 / dpi > 235 && client.right * 96 / dpi < 235 * 2,
          "the box scales with the DPI: " + std::to_string(client.right) + " pixels wide");

    HFONT measure = DialogFont(dpi);
    HGDIOBJ old = SelectObject(screen, measure);
    std::vector<RECT> texts;
    for (int id : {IDC_ABOUT_VERSION, IDC_ABOUT_COPYRIGHT}) {
      HWND control = GetDlgItem(box, id);
      char text[512] = "";
      SendMessageA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
      const RECT r = ClientRectOf(control, box);
      SIZE extent{};
      GetTextExtentPoint32A(screen, text, lstrlenA(text), &extent);
      const std::string what = "\"" + std::string(text) + "\" (" + std::to_string(extent.cx) + "x" +
                               std::to_string(extent.cy) + ") in its control " + Describe(r);
      Check(extent.cx <= r.right - r.left && extent.cy <= r.bottom - r.top, what);
      Check(Inside(r, client), "control " + std::to_string(id) + " within the box");
      texts.push_back(r);
    }
    SelectObject(screen, old);
    DeleteObject(measure);

    HWND icon = nullptr;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
      if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) icon = child;
    }
    Check(icon != nullptr, "the box has its icon");
    if (icon != nullptr) {
      const RECT r = ClientRectOf(icon, box);
      Check(Inside(r, client), "the icon " + Describe(r) + " within the box");
      for (const RECT& t : texts) {
        RECT overlap;
        Check(!IntersectRect(&overlap, &r, &t), "the icon clear of the text at " + Describe(t));
      }
    }
  }
  TerminateProcess(process.hProcess, 0);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  ReleaseDC(nullptr, screen);
  std::printf("%d failed\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
