#include "about_box.h"

#include "centre_window.h"
#include "platform/about_lines.h"
#include "resource.h"
#include "window_language.h"

namespace mardiko {

INT_PTR CAboutBox::DoModal(HWND owner) {
  return DialogBoxInLanguage(IDD_ABOUTBOX, owner, DialogProc, 0);
}

INT_PTR CALLBACK CAboutBox::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  switch (message) {
    case WM_INITDIALOG: {
      // Read anew at each opening; failures leave the lines empty.
      const AboutLines lines = ProgramAboutLines();
      SetDlgItemTextA(hwnd, IDC_ABOUT_COPYRIGHT, lines.copyright.c_str());
      SetDlgItemTextA(hwnd, IDC_ABOUT_VERSION, lines.version.c_str());
      CentreWindow(hwnd, GetWindow(hwnd, GW_OWNER));
      return TRUE;  // the focus goes to OK
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(hwnd, LOWORD(wParam));
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace mardiko
