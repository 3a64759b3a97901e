/* The part of the platform's windows.h that the SDK's headers,
 * samples/ime_off.c and tests/sdk/sdk_host.c use, declared as the platform's
 * own headers declare it, so that they build with the platform compiler's
 * conventions (clang in MSVC mode, 32- or 64-bit) on a machine that lacks
 * those headers. user32.def and kernel32.def list the same functions for the
 * import libraries (by their 32-bit decorated names; tests/sdk/run.sh drops
 * the decoration for 64 bits). */
#ifndef _WINDOWS_
#define _WINDOWS_

#include <stdarg.h>

#define WINAPI __stdcall
#define CALLBACK __stdcall
#define TOVANA_PLATFORM_API __declspec(dllimport)

typedef int BOOL;
typedef unsigned int UINT;
typedef unsigned long DWORD;
typedef long LONG;
#if defined(_WIN64)
typedef __int64 INT_PTR;
typedef unsigned __int64 UINT_PTR;
typedef __int64 LONG_PTR;
typedef unsigned __int64 ULONG_PTR;
#else
typedef int INT_PTR;
typedef unsigned int UINT_PTR;
typedef long LONG_PTR;
typedef unsigned long ULONG_PTR;
#endif
typedef unsigned short WORD;
typedef WORD ATOM;
typedef ULONG_PTR DWORD_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef void* HANDLE;
typedef struct HWND__* HWND;
typedef struct HHOOK__* HHOOK;
typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct HMENU__* HMENU;
typedef struct HICON__* HICON;
typedef HICON HCURSOR;
typedef struct HBRUSH__* HBRUSH;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef const void* LPCVOID;
typedef void* LPVOID;
typedef DWORD* LPDWORD;
typedef INT_PTR(WINAPI* FARPROC)(void);
typedef LRESULT(CALLBACK* HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);
typedef LRESULT(CALLBACK* WNDPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
typedef struct tagPOINT {
  LONG x, y;
} POINT;
typedef struct tagRECT {
  LONG left, top, right, bottom;
} RECT;
typedef struct tagWNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
} WNDCLASSA;
typedef struct tagCOPYDATASTRUCT {
  ULONG_PTR dwData;
  DWORD cbData;
  void* lpData;
} COPYDATASTRUCT;
typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG;

#ifndef NULL
#define NULL ((void*)0)
#endif
#define TRUE 1
#define FALSE 0
#define MAX_PATH 260
#define WM_NULL 0x0000
#define WH_GETMESSAGE 3
#define SMTO_ABORTIFHUNG 0x0002
#define PM_NOREMOVE 0x0000
#define QS_SENDMESSAGE 0x0040
#define PM_QS_SENDMESSAGE (QS_SENDMESSAGE << 16)
#define HWND_BROADCAST ((HWND)0xffff)
#define HWND_MESSAGE ((HWND)-3)
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define WM_COPYDATA 0x004A
#define WM_NCLBUTTONDOWN 0x00A1
#define HTCAPTION 2
#define PM_REMOVE 0x0001
#define QS_ALLINPUT 0x04FF
#define INFINITE 0xFFFFFFFF
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_TIMEOUT 0x00000102L
#define GWL_STYLE (-16)
#define WS_THICKFRAME 0x00040000L
#define WS_SYSMENU 0x00080000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXSIZE 30
#define SM_CYCAPTION 4
#define MAKELPARAM(low, high) ((LPARAM)(DWORD)(((WORD)((ULONG_PTR)(low) & 0xffff)) | ((DWORD)((WORD)((ULONG_PTR)(high) & 0xffff))) << 16))
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

/* user32 */
TOVANA_PLATFORM_API BOOL WINAPI IsWindow(HWND window);
TOVANA_PLATFORM_API LRESULT WINAPI SendMessageTimeoutA(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                                       UINT flags, UINT timeout, DWORD_PTR* result);
TOVANA_PLATFORM_API BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
TOVANA_PLATFORM_API DWORD WINAPI MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL all, DWORD ms,
                                                           DWORD wake);
TOVANA_PLATFORM_API DWORD WINAPI MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD ms, DWORD wake,
                                                             DWORD flags);
TOVANA_PLATFORM_API BOOL WINAPI PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
TOVANA_PLATFORM_API DWORD WINAPI GetWindowThreadProcessId(HWND window, LPDWORD process);
TOVANA_PLATFORM_API HHOOK WINAPI SetWindowsHookExA(int kind, HOOKPROC proc, HINSTANCE module, DWORD thread);
TOVANA_PLATFORM_API BOOL WINAPI UnhookWindowsHookEx(HHOOK hook);
TOVANA_PLATFORM_API HWND WINAPI FindWindowA(LPCSTR className, LPCSTR title);
TOVANA_PLATFORM_API UINT WINAPI RegisterWindowMessageA(LPCSTR name);
TOVANA_PLATFORM_API HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x,
                                                int y, int width, int height, HWND parent, HMENU menu,
                                                HINSTANCE instance, LPVOID param);
TOVANA_PLATFORM_API BOOL WINAPI DestroyWindow(HWND window);
TOVANA_PLATFORM_API int WINAPI wvsprintfA(LPSTR out, LPCSTR format, va_list args);
TOVANA_PLATFORM_API ATOM WINAPI RegisterClassA(const WNDCLASSA* c);
TOVANA_PLATFORM_API LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
TOVANA_PLATFORM_API LRESULT WINAPI DispatchMessageA(const MSG* msg);
TOVANA_PLATFORM_API LONG WINAPI GetWindowLongA(HWND window, int index);
TOVANA_PLATFORM_API int WINAPI GetSystemMetrics(int index);
TOVANA_PLATFORM_API BOOL WINAPI GetWindowRect(HWND window, RECT* rect);

/* kernel32 */
TOVANA_PLATFORM_API HMODULE WINAPI GetModuleHandleA(LPCSTR name);
TOVANA_PLATFORM_API FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
TOVANA_PLATFORM_API DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR path, DWORD size);
TOVANA_PLATFORM_API DWORD WINAPI GetTickCount(void);
TOVANA_PLATFORM_API void WINAPI Sleep(DWORD ms);
TOVANA_PLATFORM_API HANDLE WINAPI GetStdHandle(DWORD which);
TOVANA_PLATFORM_API BOOL WINAPI WriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, void* overlapped);
TOVANA_PLATFORM_API void WINAPI ExitProcess(UINT code);
TOVANA_PLATFORM_API int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b);
TOVANA_PLATFORM_API BOOL WINAPI GetModuleHandleExA(DWORD flags, LPCSTR name, HMODULE* module);

#endif
