// MARDIKO.exe: the Windows window that rewrites the adapter's firmware.
#include <windows.h>

#include "updater_app.h"
// clang-format off: its one-letter macros (_S1, _M1, ...) break the C++ headers included after it
#include <mbctype.h>
// clang-format on

namespace {
mardiko::CUpdaterApp theApp;
}

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*commandLine*/, int /*show*/) {
  // Multibyte searches of paths in the system's ANSI code page; the command line is ignored.
  _setmbcp(_MB_CP_ANSI);
  return theApp.InitInstance();
}
