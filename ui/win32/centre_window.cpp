/*
 * Centres a dialog over its owner or on its monitor, then shifts it so that it stays inside the
 * work area.
 */
#include "centre_window.h"

#include <algorithm>

namespace mardiko {

void CentreWindow(HWND window, HWND over) {
  if (over != nullptr && (!IsWindowVisible(over) || IsIconic(over))) over = nullptr;
  MONITORINFO monitor{};
  // Windows requires the size to be set before the call; if the call fails, the window stays where
  // it is.
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoA(MonitorFromWindow(over != nullptr ? over : window, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  const RECT area = monitor.rcWork;
  RECT target = area;
  if (over != nullptr) GetWindowRect(over, &target);
  RECT own{};
  GetWindowRect(window, &own);
  const LONG width = own.right - own.left;
  const LONG height = own.bottom - own.top;
  // In a target from 0 to 1920 a window 400 wide starts at (1920 - 400) / 2 = 760.
  LONG left = target.left + (target.right - target.left - width) / 2;
  LONG top = target.top + (target.bottom - target.top - height) / 2;
  // Within the work area; its top-left corner wins when the window is larger.
  left = std::max(area.left, std::min(left, area.right - width));
  top = std::max(area.top, std::min(top, area.bottom - height));
  SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace mardiko
