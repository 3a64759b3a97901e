// The one way the library asks a window to repaint its frame.
#include "module.h"

// Not sent to a handle that names no window: some such values
// (HWND_BROADCAST, HWND_TOPMOST) would reach every top-level window.
LRESULT RepaintFrame(HWND window) {
  if (!IsWindow(window)) return 0;
  return SendMessageTimeoutA(window, WM_NCPAINT, 1, 0, SMTO_ABORTIFHUNG, REPAINT_TIMEOUT_MS, nullptr);
}
