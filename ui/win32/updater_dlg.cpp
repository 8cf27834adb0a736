/*
 * Runs the main window as a Win32 modal dialog and hands its messages to the controller.
 * DialogProc finds the object through a pointer stored in the window, and OnMessage turns each
 * message into a controller call or a small piece of window work. The controller comes back
 * through the view methods, which act on m_hWnd and therefore need the window to exist. Strings
 * pass through the ANSI functions as bytes.
 */
#include "updater_dlg.h"

#include <commdlg.h>
#include <shellapi.h>

#include <vector>

#include "about_box.h"
#include "application_name.h"
#include "centre_window.h"
#include "platform/os_services.h"
#include "templates.h"

namespace mardiko {

namespace {

// "Hex File (*.hex)|*.HEX|All Files|*.*||" in the platform's form.
constexpr char kFilter[] = "Hex File (*.hex)\0*.HEX\0All Files\0*.*\0";

}  // namespace

CUpdaterDlg::CUpdaterDlg(AppProfile& app)
    : m_hIcon(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME))), controller_(*this, app) {
  const std::string executable = ExecutablePath();
  // Without a known executable path the message boxes fall back to a fixed caption.
  caption_ = executable.empty() ? "MARDIKO" : ApplicationNameOf(executable);
}

INT_PTR CUpdaterDlg::DoModal() {
  // The object travels as the init parameter and arrives as lParam of WM_INITDIALOG.
  return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_MARDIKO_DIALOG), nullptr, DialogProc,
                         reinterpret_cast<LPARAM>(this));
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
  // The window has no owner, so it is centred in the work area of its monitor.
  CentreWindow(m_hWnd, nullptr);
  controller_.OnInitDialog();
  return TRUE;  // the focus goes to the first control with a tab stop, "EXIT"
}

void CUpdaterDlg::AddAboutEntry() {
  // FALSE gives this window its own copy of the system menu, so the added entry appears in no
  // other window.
  HMENU menu = GetSystemMenu(m_hWnd, FALSE);
  if (menu == nullptr) return;
  char text[256];
  // Checked before the separator is added, so a missing text leaves the menu as it was.
  if (LoadStringA(GetModuleHandleA(nullptr), IDS_ABOUTBOX, text, sizeof text) <= 0) return;
  AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(menu, MF_STRING, IDM_ABOUTBOX, text);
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
  // The buffer starts with a NUL, so the dialog opens with no file name filled in.
  std::vector<char> file(MaxPathLength(), '\0');
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = m_hWnd;
  // The list must end in two NULs: the literal writes one and the compiler adds the other.
  ofn.lpstrFilter = kFilter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrInitialDir = initialFolder.c_str();
  ofn.lpstrDefExt = "hex";
  // No existence check: a typed name of a file that doesn't exist is taken.
  ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
  // FALSE stands for a cancel as well as for an error, such as a name too long for the buffer;
  // both give nullopt.
  if (!GetOpenFileNameA(&ofn)) return std::nullopt;
  return std::string(file.data());
}

void CUpdaterDlg::ShowMessage(std::string_view text) {
  // A string_view need not end in a NUL, which MessageBoxA requires, hence the copy.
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
