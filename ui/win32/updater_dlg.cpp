#include "updater_dlg.h"

#include <commdlg.h>
#include <shellapi.h>

#include <optional>
#include <string>
#include <vector>

#include "about_box.h"
#include "application_name.h"
#include "centre_window.h"
#include "platform/os_services.h"
#include "templates.h"
#include "window_language.h"

namespace mardiko {

namespace {

// The filter's name in the ANSI code page, when it holds every character of it.
std::optional<std::string> AnsiOf(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string ansi(static_cast<std::size_t>(n), '\0');
  BOOL lossy = FALSE;
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, ansi.data(), n, nullptr, &lossy);
  if (lossy) return std::nullopt;
  ansi.resize(static_cast<std::size_t>(n - 1));
  return ansi;
}

std::string FilterName(const char* name) {
  if (std::optional<std::wstring> translated = TranslatedText(kFileDialogContext, name)) {
    if (std::optional<std::string> ansi = AnsiOf(*translated)) return *ansi;
  }
  return name;
}

// "Hex File (*.hex)|*.HEX|All Files|*.*||" in the platform's form, the names in the window's language.
std::string Filter() {
  std::string filter = FilterName(kHexFilterName);
  filter += std::string("\0*.HEX\0", 7) + FilterName(kAllFilesFilterName) + std::string("\0*.*\0", 6);
  return filter;
}

}  // namespace

CUpdaterDlg::CUpdaterDlg(AppProfile& app)
    : m_hIcon(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME))), controller_(*this, app) {
  const std::string executable = ExecutablePath();
  // Without a known executable path the message boxes fall back to a fixed caption.
  caption_ = executable.empty() ? "MARDIKO" : ApplicationNameOf(executable);
}

INT_PTR CUpdaterDlg::DoModal() {
  return DialogBoxInLanguage(IDD_MARDIKO_DIALOG, nullptr, DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CUpdaterDlg::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // Pointer and handle are stored before the dispatch below, so OnInitDialog can already use
    // both.
    SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
    reinterpret_cast<CUpdaterDlg*>(lParam)->m_hWnd = hwnd;
  }
  auto* dlg = reinterpret_cast<CUpdaterDlg*>(GetWindowLongPtrA(hwnd, DWLP_USER));
  // Windows sends some messages, such as WM_SETFONT, before WM_INITDIALOG. No object is stored
  // then, and FALSE leaves them to the default handling.
  return dlg != nullptr ? dlg->OnMessage(message, wParam) : FALSE;
}

INT_PTR CUpdaterDlg::OnMessage(UINT message, WPARAM wParam) {
  switch (message) {
    case WM_INITDIALOG:
      return OnInitDialog();
    case WM_SYSCOMMAND:
      // FALSE leaves the command to the dialog manager's default handling.
      return controller_.OnSysCommand(static_cast<unsigned int>(wParam)) ? TRUE : FALSE;
    case WM_PAINT:
      return OnPaint();
    case WM_QUERYDRAGICON:
      return reinterpret_cast<INT_PTR>(m_hIcon);
    // BN_CLICKED is 0, which is also the high word of the IDOK and IDCANCEL that the dialog
    // manager sends for Enter and Escape, so these reach OnCommand too. Notifications of the edit
    // field have other codes and are ignored.
    case WM_COMMAND:
      // Enter is the dialog manager's: the focused push button's click, or IDOK.
      if (HIWORD(wParam) == BN_CLICKED) controller_.OnCommand(LOWORD(wParam));
      return TRUE;
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<HDROP>(wParam));
      return TRUE;
    case WM_DESTROY:
      controller_.OnDestroy();
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL CUpdaterDlg::OnInitDialog() {
  AddAboutEntry();
  SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  SendMessageA(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
  DragAcceptFiles(m_hWnd, TRUE);
  FitTranslatedLabels(m_hWnd);
  CentreWindow(m_hWnd, nullptr);
  controller_.OnInitDialog();
  return TRUE;  // the focus goes to the first control with a tab stop, "EXIT"
}

void CUpdaterDlg::AddAboutEntry() {
  HMENU menu = GetSystemMenu(m_hWnd, FALSE);
  if (menu == nullptr) return;
  const std::wstring text = LoadStringInLanguage(IDS_ABOUTBOX);
  if (text.empty()) return;
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, text.c_str());
}

BOOL CUpdaterDlg::OnPaint() {
  // Returns before BeginPaint, which would validate the update region and leave the dialog manager
  // nothing to paint.
  if (!IsIconic(m_hWnd)) return FALSE;  // the dialog manager paints the window
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(m_hWnd, &paint);
  SendMessageA(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client;
  GetClientRect(m_hWnd, &client);
  const int x = UpdaterController::IconOffset(client.right - client.left, GetSystemMetrics(SM_CXICON));
  const int y = UpdaterController::IconOffset(client.bottom - client.top, GetSystemMetrics(SM_CYICON));
  DrawIcon(dc, x, y, m_hIcon);
  EndPaint(m_hWnd, &paint);
  return TRUE;
}

void CUpdaterDlg::OnDropFiles(HDROP drop) {
  std::vector<std::string> paths;
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    const UINT length = DragQueryFileA(drop, i, nullptr, 0);
    // The reported length leaves out the NUL, so the buffer is one larger; the resize then cuts
    // the string to the characters copied.
    std::string path(length + 1, '\0');
    path.resize(DragQueryFileA(drop, i, path.data(), length + 1));
    paths.push_back(std::move(path));
  }
  // Frees the drop's memory, so the names must be copied by now. The controller gets only the
  // copies.
  DragFinish(drop);
  controller_.OnDropFiles(paths);
}

std::string CUpdaterDlg::GetPathText() {
  HWND edit = GetDlgItem(m_hWnd, IDC_HEX_FILE);
  // For "a.hex" the length is 5 and the buffer 6. Windows may report more than the text needs, so
  // the count actually copied sets the final size.
  std::string text(static_cast<std::size_t>(GetWindowTextLengthA(edit)) + 1, '\0');
  text.resize(static_cast<std::size_t>(GetWindowTextA(edit, text.data(), static_cast<int>(text.size()))));
  return text;
}

void CUpdaterDlg::SetPathText(const std::string& text) {
  SetDlgItemTextA(m_hWnd, IDC_HEX_FILE, text.c_str());
}

void CUpdaterDlg::EnableWorkButtons(bool enabled) {
  EnableWindow(GetDlgItem(m_hWnd, IDC_START), enabled ? TRUE : FALSE);
  EnableWindow(GetDlgItem(m_hWnd, IDC_FW_VERSION), enabled ? TRUE : FALSE);
}

std::optional<std::string> CUpdaterDlg::ChooseHexFile(const std::string& initialFolder) {
  std::vector<char> file(MaxPathLength(), '\0');
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = m_hWnd;
  const std::string filter = Filter();
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrInitialDir = initialFolder.c_str();
  ofn.lpstrDefExt = "hex";
  // No existence check: a typed name of a file that doesn't exist is taken.
  ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
  if (!GetOpenFileNameA(&ofn)) return std::nullopt;
  return std::string(file.data());
}

void CUpdaterDlg::ShowMessage(std::string_view text) {
  if (const std::optional<std::wstring> translated = TranslatedMessage(text)) {
    // The caption's bytes in the ANSI code page, as MessageBoxA would take them.
    MessageBoxW(m_hWnd, translated->c_str(), WideFromAnsi(caption_).c_str(), MB_OK);
    return;
  }
  const std::string line(text);
  MessageBoxA(m_hWnd, line.c_str(), caption_.c_str(), MB_OK);
}

void CUpdaterDlg::RunAboutBox() {
  CAboutBox about;
  about.DoModal(m_hWnd);
}

// The leading "::" picks the Windows function; without it the name would mean this method. Windows
// destroys the dialog only after the current message is handled, and WM_DESTROY then reaches the
// controller.
void CUpdaterDlg::EndDialog(Ending how) {
  ::EndDialog(m_hWnd, how == Ending::Ok ? IDOK : IDCANCEL);
}

}  // namespace mardiko
