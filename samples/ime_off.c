/* Turns off the input method of target, a window of another process of this
 * program's bitness (for either bitness: TovanaInstallImeHook of
 * tovanahook_companion.h), in a 32- or 64-bit host linked with an import
 * library. Returns the hook, or NULL when it could not be installed. Keep the
 * hook while the IME is to stay off: when the library's last hook leaves the
 * target process, the library gives the IME its former open status back.
 * Remove it with UnhookWindowsHookEx. */
#include <windows.h>
#include "tovanahook.h"
#include "tovanahook_helpers.h"

HHOOK TurnImeOff(HWND target) {
  /* The hook procedure in the DLL that the import library loaded with this
   * program, and that DLL's module handle, which the platform loads into the
   * target. A host that loads the DLL itself passes its LoadLibraryA handle
   * and GetProcAddress(dll, "TovanaWindowHookProc") instead. */
  HOOKPROC proc;
  HMODULE dll;
  /* Thread 0 would ask for a hook on every thread of the desktop. */
  DWORD thread = GetWindowThreadProcessId(target, NULL);
  HHOOK hook;
  if (!TovanaGetImeHook(&proc, &dll) || !thread) return NULL;
  hook = SetWindowsHookExA(WH_GETMESSAGE, proc, dll, thread);
  if (!hook) return NULL;
  /* Posted, not sent: a WH_GETMESSAGE hook sees only retrieved messages. */
  PostMessageA(target, TOVANA_IME_COMMAND_MESSAGE, TOVANA_IME_OFF, TOVANA_IME_COMMAND_MARKER);
  return hook;
}
