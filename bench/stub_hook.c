/* tovana-stub-hook.dll (and tovana-stub-hook64.dll): a hook library that
 * does nothing but pass every call on, the baseline of the idle benchmark's
 * memory row (what any hook library costs a target just by being loaded
 * there). */
#include <windows.h>

__declspec(dllexport) LRESULT CALLBACK StubHookProc(int code, WPARAM wp, LPARAM lp) {
  return CallNextHookEx(NULL, code, wp, lp);
}
