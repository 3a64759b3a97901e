/* Built for the platform's own toolchain conventions (clang in MSVC mode,
 * lld-link) against lib/tovanahook.lib, to show that the .lib serves that
 * linker too. The SDK header needs the platform's windows.h, which this
 * machine does not have, so the declarations are repeated here exactly as
 * tovanahook.h makes them. No run-time library and no other import: the exit
 * code is a bit mask of the calls that answered wrongly. */
typedef long LRESULT;
typedef unsigned int WPARAM;
typedef long LPARAM;
typedef void* HWND;
typedef void* HHOOK;
typedef unsigned long DWORD;
typedef int BOOL;

int __cdecl TovanaGetButtonStateInfo(void);
int __cdecl TovanaSetGlobalScreenShareState(int state);
HHOOK __cdecl TovanaSetHookHandle(HHOOK hook);
void* __cdecl TovanaSetHookHandleAndThread(HWND window, HHOOK hook, DWORD thread);
LRESULT __cdecl TovanaSetHookWindow(HWND window, BOOL follow);
HWND __cdecl TovanaSetMainWindow(HWND window);
LRESULT __cdecl TovanaUnHook(HWND window);
LRESULT __cdecl TovanaUnHookWindow(HWND window);
LRESULT __stdcall TovanaWindowCaptionHookProc(int code, WPARAM wParam, LPARAM lParam);
LRESULT __stdcall TovanaWindowHookProc(int code, WPARAM wParam, LPARAM lParam);

int __stdcall start(void) {
  HWND gone = (HWND)0x7FFF0; /* names no window */
  HHOOK fake = (HHOOK)0x1234;
  int bad = 0;
  if (TovanaGetButtonStateInfo() != 0) bad |= 1 << 0;
  if (TovanaSetGlobalScreenShareState(2) != 2) bad |= 1 << 1;
  if (TovanaSetHookHandle(fake) != fake) bad |= 1 << 2;
  if (TovanaSetHookHandle(0) != 0) bad |= 1 << 2;
  if (TovanaSetHookHandleAndThread(gone, fake, 0) != 0) bad |= 1 << 3;
  TovanaSetHookHandle(0);
  if (TovanaSetHookWindow(gone, 0) != 0) bad |= 1 << 4;
  if (TovanaSetMainWindow(gone) != 0) bad |= 1 << 5;
  if (TovanaSetMainWindow(0) != gone) bad |= 1 << 5;
  TovanaUnHook(gone);
  if (TovanaUnHookWindow(gone) != 0) bad |= 1 << 7;
  if (TovanaWindowCaptionHookProc(-1, 0, 0) != 0) bad |= 1 << 8;
  if (TovanaWindowHookProc(1, 0, 0) != 0) bad |= 1 << 9;
  TovanaSetGlobalScreenShareState(0);
  return bad;
}
