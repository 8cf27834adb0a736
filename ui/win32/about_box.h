#pragma once

#include <windows.h>

namespace mardiko {

// The About box on Win32: dialog template 100 with the two lines of the
// executable's version resource.
class CAboutBox {
 public:
  // Runs the box modally over owner; its result is of no interest.
  INT_PTR DoModal(HWND owner);

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};

}  // namespace mardiko
