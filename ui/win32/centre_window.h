#pragma once

#include <windows.h>

namespace mardiko {

// Moves a dialog whose template puts it at 0,0 to the centre of over (its owner),
// or of the work area of its monitor when over is null, hidden or minimised; kept
// within that work area, as dialog frameworks place such a dialog.
void CentreWindow(HWND window, HWND over);

}  // namespace mardiko
