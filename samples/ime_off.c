/* Turns off the input method of target, a window of another process of this
 * program's bitness (for either bitness: TovanaInstallImeHook of
 * tovanahook_companion.h), in a host linked with an import library. Returns
 * the hook, or NULL when it could not be installed. Keep the hook while the
 * IME is to stay off: when the library's last hook leaves the target
 * process, the library gives the IME its former open status back. Remove it
 * with UnhookWindowsHookEx. */
#include <windows.h>
#include "tovanahook.h"

HHOOK TurnImeOff(HWND target) {
  /* The DLL that the import library loaded with this program. A host that
   * loads the DLL itself passes the result of LoadLibraryA instead. */
  HMODULE dll = GetModuleHandleA("tovanahook.dll");
  /* Thread 0 would ask for a hook on every thread of the desktop. */
  DWORD thread = GetWindowThreadProcessId(target, NULL);
  HHOOK hook;
  if (!dll || !thread) return NULL;
  /* tovanahook.h declares the procedure dllimport, so its address here is the
   * procedure in the DLL, which the platform then calls in the target. */
  hook = SetWindowsHookExA(WH_GETMESSAGE, TovanaWindowHookProc, dll, thread);
  if (!hook) return NULL;
  /* Posted, not sent: a WH_GETMESSAGE hook sees only retrieved messages. */
  PostMessageA(target, TOVANA_IME_COMMAND_MESSAGE, TOVANA_IME_OFF, TOVANA_IME_COMMAND_MARKER);
  return hook;
}
