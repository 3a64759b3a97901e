// A small application for the library to act on: a few top-level windows of
// the kinds a user might want to share, and some that must not get a button.
// Tests drive it with posted commands (posted, so that the caption hook, which
// sees only sent messages, never sees them).
//
//   tovana-target.exe [--all] [--threads N] [--extra N] [--ime-log PATH]
//                     [--title TEXT] [--at X Y]
//
// Without options it shows its main window only, "Tovana Sample" at 40,40
// (--title and --at change them). It links imm32 for its IME queries (the
// library itself never does):
//
//   i686-w64-mingw32-g++ -O2 -I../include target.cpp -static -lgdi32 -limm32 -o tovana-target.exe
//
// and the same program built for 64 bits is tovana-target64.exe.
#include <windows.h>
#include <imm.h>
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include "sample_protocol.h"
#include "tovanahook.h"

static HINSTANCE instance;
static HWND mainWindow;

// What the windows' own procedures received, for the tests' sequence
// checks: a ring of the last TARGET_LOG_CAPACITY messages. The windows of
// the other user-interface threads write into it too.
static CRITICAL_SECTION logLock;
static TargetLoggedMessage logRing[TARGET_LOG_CAPACITY];
static LONG logTotal;  // since the last clear

static void LogMessage(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  DWORD how = InSendMessageEx(nullptr) & ~ISMEX_REPLIED;
  TargetLoggedMessage entry = {static_cast<unsigned>(reinterpret_cast<UINT_PTR>(w)), m, static_cast<unsigned>(wp),
                               static_cast<unsigned>(lp), how, 0};
  EnterCriticalSection(&logLock);
  logRing[logTotal % TARGET_LOG_CAPACITY] = entry;
  ++logTotal;
  LeaveCriticalSection(&logLock);
}

static LRESULT ReportMessageLog(HWND receiver) {
  static TargetLoggedMessage oldestFirst[TARGET_LOG_CAPACITY];
  EnterCriticalSection(&logLock);
  LONG total = logTotal;
  LONG kept = total < TARGET_LOG_CAPACITY ? total : TARGET_LOG_CAPACITY;
  for (LONG i = 0; i < kept; ++i) oldestFirst[i] = logRing[(total - kept + i) % TARGET_LOG_CAPACITY];
  LeaveCriticalSection(&logLock);
  COPYDATASTRUCT report = {TARGET_MESSAGE_LOG, static_cast<DWORD>(kept * sizeof oldestFirst[0]), oldestFirst};
  SendMessageTimeoutA(receiver, WM_COPYDATA, reinterpret_cast<WPARAM>(mainWindow), reinterpret_cast<LPARAM>(&report),
                      SMTO_ABORTIFHUNG, 5000, nullptr);
  return total;
}

static void ClearMessageLog() {
  EnterCriticalSection(&logLock);
  logTotal = 0;
  LeaveCriticalSection(&logLock);
}

// The open status of one window, written down at every change: the only way
// to see what the library's detach did when it runs at this process's exit.
static char imeLogPath[MAX_PATH];
static HWND imeWatched;

static LRESULT ImeOpenStatus(HWND w) {
  HIMC context = ImmGetContext(w);
  if (!context) return -1;
  LRESULT open = ImmGetOpenStatus(context);
  ImmReleaseContext(w, context);
  return open;
}

static void LogImeStatus() {
  if (!imeWatched || !imeLogPath[0]) return;
  HANDLE f = CreateFileA(imeLogPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  char line[32];
  int n = snprintf(line, sizeof line, "%ld\n", static_cast<long>(ImeOpenStatus(imeWatched)));
  DWORD written = 0;
  WriteFile(f, line, static_cast<DWORD>(n), &written, nullptr);
  CloseHandle(f);
}

static LRESULT ImeQuery(WPARAM query, LPARAM arg);

// The IME queries sent to a window of another user-interface thread act on
// that window, on its own thread (only the thread that owns an input
// context may change it).
static bool ThreadImeQuery(HWND w, UINT m, WPARAM wp, LPARAM lp, LRESULT* answer) {
  static UINT query = RegisterWindowMessageA(TARGET_QUERY_MESSAGE);
  if (m != query || w == mainWindow) return false;
  switch (wp) {
    case QUERY_IME_OPEN_STATUS:
    case QUERY_IME_SET_STATUS: *answer = ImeQuery(wp, reinterpret_cast<LPARAM>(w)); return true;
    case QUERY_IME_STATUS_TO_SET: *answer = ImeQuery(wp, lp); return true;
    default: return false;
  }
}

// TARGET_BUSY_OUTSIDE: the thread that sleeps after its message in hand.
static volatile DWORD busyThread, busyMs;
// TARGET_JUMP_OUT_OF: where the window's own procedure jumps back to.
static jmp_buf jumpBack;
static bool jumpArmed;

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

// TARGET_CHANGE_DPI: the scale each window was last told, 0 for the
// system's. Only the window's own thread touches its entry.
static struct {
  HWND window;
  UINT dpi;
} toldDpi[16];

static UINT& ToldDpi(HWND w) {
  for (auto& t : toldDpi)
    if (t.window == w) return t.dpi;
  for (auto& t : toldDpi)
    if (!t.window || !IsWindow(t.window)) {
      t = {w, 0};
      return t.dpi;
    }
  return toldDpi[0].dpi;
}

static LRESULT ChangeDpi(HWND w, UINT dpi) {
  UINT& told = ToldDpi(w);
  if (!told) {
    HDC screen = GetDC(nullptr);
    told = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSY));
    ReleaseDC(nullptr, screen);
  }
  RECT r;
  GetWindowRect(w, &r);
  RECT suggested = {r.left, r.top, r.left + MulDiv(r.right - r.left, static_cast<int>(dpi), static_cast<int>(told)),
                    r.top + MulDiv(r.bottom - r.top, static_cast<int>(dpi), static_cast<int>(told))};
  told = dpi;
  SendMessageA(w, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  return 1;
}

static LRESULT CALLBACK OwnProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  static UINT command = RegisterWindowMessageA(TARGET_COMMAND_MESSAGE);
  LRESULT answer;
  if (ThreadImeQuery(w, m, wp, lp, &answer)) return answer;
  if (m == command && wp == TARGET_CHANGE_DPI) return ChangeDpi(w, static_cast<UINT>(lp));
  if (m == command && wp == TARGET_BUSY_OUTSIDE) {
    busyMs = static_cast<DWORD>(lp);
    busyThread = GetCurrentThreadId();
    return 1;
  }
  if (m == TARGET_JUMP_MESSAGE && jumpArmed) {
    jumpArmed = false;
    longjmp(jumpBack, 1);
  }
  LogMessage(w, m, wp, lp);
  if (m == WM_IME_NOTIFY && wp == IMN_SETOPENSTATUS) LogImeStatus();
  // A program aware of each monitor's scale takes the rectangle suggested
  // for its new scale (a test that sends the message from another process
  // gives none).
  if (m == WM_DPICHANGED && lp) {
    const RECT* r = reinterpret_cast<const RECT*>(lp);
    SetWindowPos(w, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top, SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
  }
  if (m == WM_CLOSE && w == mainWindow) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(w, m, wp, lp);
}

static LRESULT CALLBACK OwnProcW(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  LogMessage(w, m, wp, lp);
  return DefWindowProcW(w, m, wp, lp);
}

// Someone else's subclass, put on top of whatever the window runs.
static WNDPROC replacedProc;
static volatile LONG replacedSeen;
static LRESULT CALLBACK OtherSubclassProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  InterlockedIncrement(&replacedSeen);
  return CallWindowProcA(replacedProc, w, m, wp, lp);
}

// Someone else's subclass that keeps WM_NULL to itself.
static WNDPROC opaqueReplacedProc;
static LRESULT CALLBACK OpaqueSubclassProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_NULL) return 0;
  return CallWindowProcA(opaqueReplacedProc, w, m, wp, lp);
}

// Someone else's subclass that never calls what it replaced.
static LRESULT CALLBACK SwallowingSubclassProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return DefWindowProcA(w, m, wp, lp);
}

static HWND Make(const char* title, DWORD style, DWORD exStyle, int x, int y, int cx = 480, int cy = 200) {
  HWND w = CreateWindowExA(exStyle, TARGET_CLASS, title, style, x, y, cx, cy, nullptr, nullptr, instance, nullptr);
  ShowWindow(w, SW_SHOWNOACTIVATE);
  UpdateWindow(w);
  return w;
}

static INT_PTR CALLBACK DialogProc(HWND, UINT m, WPARAM, LPARAM) { return m == WM_INITDIALOG; }

static HWND MakeDialog(int x, int y) {
  // An in-memory template: a captioned dialog with one button.
  struct {
    DLGTEMPLATE t;
    WORD menu, cls;
    WCHAR title[14];
  } tpl = {};
  tpl.t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME;
  tpl.t.x = 10;
  tpl.t.y = 10;
  tpl.t.cx = 240;
  tpl.t.cy = 80;
  memcpy(tpl.title, L"Tovana Dialog", sizeof(L"Tovana Dialog"));
  HWND d = CreateDialogIndirectA(instance, &tpl.t, nullptr, DialogProc);
  SetWindowPos(d, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return d;
}

static void MakeChildren(HWND parent) {
  CreateWindowExA(0, "BUTTON", "Press", WS_CHILD | WS_VISIBLE, 10, 10, 80, 24, parent, nullptr, instance, nullptr);
  CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "text", WS_CHILD | WS_VISIBLE, 100, 10, 120, 24, parent, nullptr,
                  instance, nullptr);
}

static void MakeAll() {
  MakeChildren(mainWindow);
  HWND u = CreateWindowExW(0, TARGET_CLASS_W, L"Tovana \u00dcnicode \u2713", WS_OVERLAPPEDWINDOW, 40, 280, 480, 160,
                           nullptr, nullptr, instance, nullptr);
  ShowWindow(u, SW_SHOWNOACTIVATE);
  MakeDialog(560, 40);
  Make("Tovana Tool", WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW, 560, 200, 300, 120);
  Make("", WS_OVERLAPPEDWINDOW, 0, 560, 340, 300, 120);
  Make("#Tovana Hash", WS_OVERLAPPEDWINDOW, 0, 560, 480, 300, 120);
  Make("Tovana Popup", WS_POPUP | WS_BORDER | WS_VISIBLE, 0, 560, 620, 300, 100);
  // A popup: an overlapped window always gets the full caption.
  Make("Tovana Border", WS_POPUP | WS_BORDER | WS_SYSMENU | WS_VISIBLE, 0, 40, 460, 300, 100);
}

struct ThreadArgs {
  int index;
  HANDLE made;  // set once the thread's windows exist
};

// Another user-interface thread with two windows of its own.
static DWORD WINAPI UiThread(void* p) {
  int index = static_cast<ThreadArgs*>(p)->index;
  char title[64];
  for (int k = 0; k < 2; ++k) {
    snprintf(title, sizeof title, "Tovana Thread %d.%d", index, k);
    Make(title, WS_OVERLAPPEDWINDOW, 0, 700 + 20 * index, 60 + 120 * k + 10 * index, 420, 110);
  }
  SetEvent(static_cast<ThreadArgs*>(p)->made);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    if (busyThread == GetCurrentThreadId()) {
      busyThread = 0;
      Sleep(busyMs);
    }
  }
  return 0;
}

// TARGET_SEND_UNDER_LOADER_LOCK and TARGET_CAPTURE_UNDER_LOADER_LOCK, with
// the loader's own lock calls (ntdll).
typedef LONG(NTAPI* LockLoaderFn)(ULONG flags, ULONG* disposition, ULONG_PTR* cookie);
typedef LONG(NTAPI* UnlockLoaderFn)(ULONG flags, ULONG_PTR cookie);
static volatile LONG loaderSendMs;
static volatile LONG loaderSendPaints;  // WM_NCPAINT instead of TARGET_LOADER_SEND_MESSAGE

static UnlockLoaderFn unlockLoader;

// Takes the loader's lock for this thread; false when it cannot.
static bool LockLoader(ULONG_PTR* cookie) {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  auto lock = reinterpret_cast<LockLoaderFn>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "LdrLockLoaderLock")));
  unlockLoader =
      reinterpret_cast<UnlockLoaderFn>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "LdrUnlockLoaderLock")));
  *cookie = 0;
  return lock && unlockLoader && lock(0, nullptr, cookie) == 0;
}

// The send of both commands below, under the loader's lock, which it gives
// back after.
static void SendAndUnlock(HWND window, ULONG_PTR cookie) {
  DWORD start = GetTickCount();
  DWORD_PTR answer = 0;
  bool paint = loaderSendPaints != 0;
  bool sent = SendMessageTimeoutA(window, paint ? WM_NCPAINT : TARGET_LOADER_SEND_MESSAGE, paint ? 1 : 0, 0, SMTO_NORMAL,
                                  5000, &answer) != 0;
  DWORD spent = GetTickCount() - start;
  unlockLoader(0, cookie);
  loaderSendMs = sent ? static_cast<LONG>(spent) : -2;
}

static DWORD WINAPI SendUnderLoaderLock(void* window) {
  ULONG_PTR cookie;
  if (!LockLoader(&cookie)) {
    loaderSendMs = -2;
    return 0;
  }
  SendAndUnlock(static_cast<HWND>(window), cookie);
  return 0;
}

// TARGET_CAPTURE_UNDER_LOADER_LOCK and TARGET_CALL_CAPTION_HOOK: the
// library's caption hook procedure called here, as the platform calls it
// after a message, by its fixed ordinal.
static HOOKPROC CaptionHookProc() {
  HMODULE library = GetModuleHandleA(TOVANA_LIBRARY_FILE);
  return library ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void (*)()>(GetProcAddress(library, MAKEINTRESOURCEA(9))))
                 : nullptr;
}

static void CallCaptionHook(HOOKPROC proc, HWND window, UINT message, WPARAM wParam) {
  CWPRETSTRUCT m = {};
  m.hwnd = window;
  m.message = message;
  m.wParam = wParam;
  proc(HC_ACTION, 0, reinterpret_cast<LPARAM>(&m));
}

static HANDLE loaderHeld;

static DWORD WINAPI HoldLoaderAndSend(void* window) {
  ULONG_PTR cookie;
  bool locked = LockLoader(&cookie);
  SetEvent(loaderHeld);
  if (!locked) {
    loaderSendMs = -2;
    return 0;
  }
  SendAndUnlock(static_cast<HWND>(window), cookie);
  return 0;
}

// A worker takes the loader's lock; this thread then gets the request to
// capture the window (the caption hook, as after the host's message) while
// the worker sends to the window, and takes that send once it can. Answers
// 1 when all of it ran.
static LRESULT CaptureUnderLoaderLock(HWND window) {
  HOOKPROC proc = CaptionHookProc();
  UINT hookMessage = RegisterWindowMessageA(TOVANA_HOOK_MESSAGE_NAME);
  if (!proc || !hookMessage) return 0;
  loaderSendMs = -1;
  loaderSendPaints = 0;
  loaderHeld = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE t = CreateThread(nullptr, 0, HoldLoaderAndSend, window, 0, nullptr);
  if (!t) return 0;
  WaitForSingleObject(loaderHeld, 5000);
  CallCaptionHook(proc, window, hookMessage, TOVANA_CAPTION_ON);
  while (MsgWaitForMultipleObjects(1, &t, FALSE, 20000, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  CloseHandle(t);
  CloseHandle(loaderHeld);
  return 1;
}

// TARGET_END_THREAD_OF, TARGET_TERMINATE_THREAD_OF: never the main thread.
static LRESULT EndThreadOf(HWND window, bool terminate) {
  DWORD id = GetWindowThreadProcessId(window, nullptr);
  if (!id || id == GetCurrentThreadId()) return 0;
  HANDLE thread = OpenThread(SYNCHRONIZE | THREAD_TERMINATE, FALSE, id);
  if (!thread) return 0;
  bool asked = terminate ? TerminateThread(thread, 0) != 0 : PostThreadMessageA(id, WM_QUIT, 0, 0) != 0;
  bool ended = asked && WaitForSingleObject(thread, 5000) == WAIT_OBJECT_0;
  CloseHandle(thread);
  return ended;
}

// Not inlined into the command's switch: setjmp's frame is this one.
#if defined(_MSC_VER)
#define NOINLINE __declspec(noinline)
#else
#define NOINLINE __attribute__((noinline))
#endif
static NOINLINE LRESULT JumpOutOf(HWND w) {
  if (setjmp(jumpBack) != 0) return 1;
  jumpArmed = true;
  SendMessageA(w, TARGET_JUMP_MESSAGE, 0, 0);
  jumpArmed = false;
  return 0;
}

// Where the library was last seen, and its image's size, for
// QUERY_LIBRARY_MAPPED and QUERY_WINDOWS_IN_LIBRARY.
static void* volatile librarySeenAt;
static volatile DWORD librarySize;

static HMODULE SeeLibrary() {
  HMODULE library = GetModuleHandleA(TOVANA_LIBRARY_FILE);
  if (library) {
    const BYTE* base = reinterpret_cast<const BYTE*>(library);
    const IMAGE_NT_HEADERS* nt =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    librarySize = nt->OptionalHeader.SizeOfImage;
    librarySeenAt = library;
  }
  return library;
}

struct InLibrary {
  UINT_PTR from, to;
  LRESULT count;
};

static BOOL CALLBACK CountInLibrary(HWND w, LPARAM lp) {
  InLibrary* in = reinterpret_cast<InLibrary*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid != GetCurrentProcessId()) return TRUE;
  UINT_PTR proc = static_cast<UINT_PTR>(IsWindowUnicode(w) ? GetWindowLongPtrW(w, GWLP_WNDPROC)
                                                          : GetWindowLongPtrA(w, GWLP_WNDPROC));
  if (proc >= in->from && proc < in->to) ++in->count;
  return TRUE;
}

static BOOL CALLBACK CountInLibraryWithChildren(HWND w, LPARAM lp) {
  CountInLibrary(w, lp);
  EnumChildWindows(w, CountInLibrary, lp);
  return TRUE;
}

static LRESULT WindowsInLibrary() {
  InLibrary in = {reinterpret_cast<UINT_PTR>(librarySeenAt), reinterpret_cast<UINT_PTR>(librarySeenAt) + librarySize, 0};
  if (!in.from) return -1;
  EnumWindows(CountInLibraryWithChildren, reinterpret_cast<LPARAM>(&in));
  return in.count;
}

static LRESULT LibraryMapped() {
  MEMORY_BASIC_INFORMATION info;
  void* at = librarySeenAt;
  return at && VirtualQuery(at, &info, sizeof info) == sizeof info && info.State == MEM_COMMIT &&
         info.Type == MEM_IMAGE;
}

static volatile LONG releasesDone;

static DWORD WINAPI ReleaseLibrary(void*) {
  HMODULE library = SeeLibrary();
  if (library) FreeLibrary(library);
  InterlockedIncrement(&releasesDone);
  return 0;
}

static DWORD WINAPI ReleaseLibraryAfter(void* ms) {
  Sleep(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(ms)));
  return ReleaseLibrary(nullptr);
}

static HWND destroyAfterHang;

static LRESULT Command(WPARAM command, LPARAM arg) {
  switch (command) {
    case TARGET_CREATE_WINDOW: {
      char title[64];
      snprintf(title, sizeof title, "Tovana Extra %d", static_cast<int>(arg));
      return reinterpret_cast<LRESULT>(Make(title, WS_OVERLAPPEDWINDOW, 0, 100 + 8 * (arg % 40), 500, 420, 150));
    }
    case TARGET_CREATE_HIDDEN_WINDOW: {
      char title[64];
      snprintf(title, sizeof title, "Tovana Hidden %d", static_cast<int>(arg));
      return reinterpret_cast<LRESULT>(CreateWindowExA(0, TARGET_CLASS, title, WS_OVERLAPPEDWINDOW,
                                                       100 + 8 * (arg % 40), 500, 420, 150, nullptr, nullptr,
                                                       instance, nullptr));
    }
    case TARGET_RELEASE_LIBRARY: ReleaseLibrary(nullptr); return 0;
    case TARGET_RELEASE_LIBRARY_ELSEWHERE: {
      HANDLE t = CreateThread(nullptr, 0, ReleaseLibrary, nullptr, 0, nullptr);
      // Keep pumping so the detaching thread's queries to our windows are answered.
      while (MsgWaitForMultipleObjects(1, &t, FALSE, 20000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      }
      CloseHandle(t);
      return 0;
    }
    case TARGET_REPLACE_PROC:
      replacedProc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrA(reinterpret_cast<HWND>(arg), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(OtherSubclassProc)));
      return 0;
    case TARGET_HANG:
      Sleep(static_cast<DWORD>(arg));
      if (destroyAfterHang) DestroyWindow(destroyAfterHang);
      destroyAfterHang = nullptr;
      return 0;
    case TARGET_DESTROY_AFTER_HANG: destroyAfterHang = reinterpret_cast<HWND>(arg); return 0;
    case TARGET_START_THREADS: {
      // One thread after the other, each once its windows exist. Under Wine,
      // a target whose threads made their first windows at the same moment
      // once lost one of them inside the platform (glibc: "double free"),
      // and no test here is about that moment. Returns how many started.
      static ThreadArgs args[16];
      int n = arg < 0 ? 0 : arg > 16 ? 16 : static_cast<int>(arg);
      for (int i = 0; i < n; ++i) {
        args[i].index = i;
        args[i].made = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE t = CreateThread(nullptr, 0, UiThread, &args[i], 0, nullptr);
        if (!t) return i;
        CloseHandle(t);
        // Messages sent to this thread's windows meanwhile are taken.
        DWORD start = GetTickCount();
        while (WaitForSingleObject(args[i].made, 0) != WAIT_OBJECT_0 && GetTickCount() - start < 10000) {
          MSG m;
          PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
          MsgWaitForMultipleObjects(1, &args[i].made, FALSE, 100, QS_SENDMESSAGE);
        }
      }
      return n;
    }
    case TARGET_EXIT: PostQuitMessage(0); return 0;
    case TARGET_SET_THREAD_LOCALE: return SetThreadLocale(static_cast<LCID>(arg));
    case TARGET_REPLACE_PROC_OPAQUE:
      opaqueReplacedProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(reinterpret_cast<HWND>(arg), GWLP_WNDPROC,
                                                                        reinterpret_cast<LONG_PTR>(OpaqueSubclassProc)));
      return 0;
    case TARGET_RELEASE_LIBRARY_AFTER: {
      HANDLE t = CreateThread(nullptr, 0, ReleaseLibraryAfter, reinterpret_cast<void*>(arg), 0, nullptr);
      if (t) CloseHandle(t);
      return t != nullptr;
    }
    case TARGET_DESTROY_WINDOW: return DestroyWindow(reinterpret_cast<HWND>(arg));
    case TARGET_REPLACE_PROC_SWALLOWING:
      SetWindowLongPtrA(reinterpret_cast<HWND>(arg), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SwallowingSubclassProc));
      return 1;
    case TARGET_PUT_BACK_REPLACED:
      return SetWindowLongPtrA(reinterpret_cast<HWND>(arg), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(replacedProc)) ==
             reinterpret_cast<LONG_PTR>(OtherSubclassProc);
    case TARGET_SEND_UNDER_LOADER_LOCK:
    case TARGET_PAINT_UNDER_LOADER_LOCK: {
      loaderSendMs = -1;
      loaderSendPaints = command == TARGET_PAINT_UNDER_LOADER_LOCK;
      HANDLE t = CreateThread(nullptr, 0, SendUnderLoaderLock, reinterpret_cast<void*>(arg), 0, nullptr);
      if (t) CloseHandle(t);
      return t != nullptr;
    }
    case TARGET_JUMP_OUT_OF: return JumpOutOf(reinterpret_cast<HWND>(arg));
    case TARGET_END_THREAD_OF:
    case TARGET_TERMINATE_THREAD_OF: return EndThreadOf(reinterpret_cast<HWND>(arg), command == TARGET_TERMINATE_THREAD_OF);
    case TARGET_CAPTURE_UNDER_LOADER_LOCK: return CaptureUnderLoaderLock(reinterpret_cast<HWND>(arg));
    case TARGET_CALL_CAPTION_HOOK: {
      HOOKPROC proc = CaptionHookProc();
      if (proc) CallCaptionHook(proc, reinterpret_cast<HWND>(arg), WM_NULL, 0);
      return proc != nullptr;
    }
    default: return 0;
  }
}

static BOOL CALLBACK FindOpenMenu(HWND w, LPARAM lp) {
  char cls[16];
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid != GetCurrentProcessId() || !IsWindowVisible(w) || !GetClassNameA(w, cls, sizeof cls) ||
      strcmp(cls, "#32768") != 0)
    return TRUE;
  *reinterpret_cast<HWND*>(lp) = w;
  return FALSE;
}

// A menu belongs to the process that loaded it, so only this process can read
// the items of the menu it shows.
static LRESULT ReportOpenMenu(HWND receiver) {
  HWND window = nullptr;
  EnumWindows(FindOpenMenu, reinterpret_cast<LPARAM>(&window));
  HMENU menu = window ? reinterpret_cast<HMENU>(SendMessageA(window, MN_GETHMENU, 0, 0)) : nullptr;
  if (!menu) return -1;
  TargetMenuItem items[32] = {};
  int count = GetMenuItemCount(menu);
  if (count < 0) return -1;
  if (count > 32) count = 32;
  for (int i = 0; i < count; ++i) {
    MENUITEMINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_STATE | MIIM_FTYPE | MIIM_STRING | MIIM_DATA;
    info.dwTypeData = items[i].text;
    info.cch = sizeof items[i].text;
    if (!GetMenuItemInfoA(menu, i, TRUE, &info)) continue;
    items[i].id = info.wID;
    items[i].state = info.fState;
    items[i].type = info.fType;
    items[i].data = static_cast<unsigned>(info.dwItemData);
    MENUITEMINFOW wide = {};
    wide.cbSize = sizeof wide;
    wide.fMask = MIIM_STRING;
    wide.dwTypeData = reinterpret_cast<WCHAR*>(items[i].wideText);
    wide.cch = sizeof items[i].wideText / sizeof items[i].wideText[0];
    GetMenuItemInfoW(menu, i, TRUE, &wide);
  }
  COPYDATASTRUCT report = {TARGET_MENU_REPORT, static_cast<DWORD>(count * sizeof items[0]), items};
  SendMessageA(receiver, WM_COPYDATA, reinterpret_cast<WPARAM>(mainWindow), reinterpret_cast<LPARAM>(&report));
  return count;
}

// The library's own tests build this program with queries of their own
// (tests/wine/target_probes.cpp); the sample alone answers them with 0.
#ifdef TOVANA_TARGET_PROBES
LRESULT TargetProbe(WPARAM query, LPARAM arg);
#else
static LRESULT TargetProbe(WPARAM, LPARAM) { return 0; }
#endif

// The platform has no count of a process's GDI objects here, so the room
// that is left is measured instead; the probe gives back all it took.
static LRESULT GdiHeadroom() {
  enum { LIMIT = 70000 };
  static HRGN probe[LIMIT];
  LRESULT count = 0;
  while (count < LIMIT && (probe[count] = CreateRectRgn(0, 0, 1, 1))) ++count;
  for (LRESULT i = 0; i < count; ++i) DeleteObject(probe[i]);
  return count;
}

// The IME queries: each acts on the input context of one window of this thread.
static LRESULT ImeQuery(WPARAM query, LPARAM arg) {
  static BOOL statusToSet = 1;
  HWND w = reinterpret_cast<HWND>(arg);
  switch (query) {
    case QUERY_IME_OPEN_STATUS: return ImeOpenStatus(w);
    case QUERY_IME_STATUS_TO_SET: statusToSet = static_cast<BOOL>(arg); return statusToSet;
    case QUERY_IME_SET_STATUS: {
      HIMC context = ImmGetContext(w);
      if (!context) return -1;
      // The platform keeps the stored value when it goes from one non-zero
      // value to another; through 0, any value can be set.
      ImmSetOpenStatus(context, FALSE);
      ImmSetOpenStatus(context, statusToSet);
      ImmReleaseContext(w, context);
      return ImeOpenStatus(w);
    }
    case QUERY_IME_OWN_CONTEXT: {
      HIMC context = ImmCreateContext();
      if (!context) return 0;
      ImmAssociateContext(w, context);
      HIMC now = ImmGetContext(w);
      if (now) ImmReleaseContext(w, now);
      return now == context;
    }
    case QUERY_IME_NO_CONTEXT: {
      ImmAssociateContext(w, nullptr);
      HIMC now = ImmGetContext(w);
      if (now) ImmReleaseContext(w, now);
      return now == nullptr;
    }
    case QUERY_IME_WATCH: imeWatched = w; return 1;
    default: return 0;
  }
}

// Answers to the tests' questions about this process, by a sent message.
static LRESULT CALLBACK QueryProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  static UINT query = RegisterWindowMessageA(TARGET_QUERY_MESSAGE);
  static UINT command = RegisterWindowMessageA(TARGET_COMMAND_MESSAGE);
  if (m == query) {
    switch (wp) {
      case QUERY_LIBRARY_LOADED: return SeeLibrary() != nullptr;
      case QUERY_LIBRARY_MAPPED: return LibraryMapped();
      case QUERY_RELEASES_DONE: return releasesDone;
      case QUERY_WINDOWS_IN_LIBRARY: return WindowsInLibrary();
      case QUERY_WNDPROC_IS_OWN: {
        HWND t = reinterpret_cast<HWND>(lp);
        LONG_PTR p = IsWindowUnicode(t) ? GetWindowLongPtrW(t, GWLP_WNDPROC) : GetWindowLongPtrA(t, GWLP_WNDPROC);
        return p == reinterpret_cast<LONG_PTR>(IsWindowUnicode(t) ? OwnProcW : OwnProc) ||
               p == reinterpret_cast<LONG_PTR>(QueryProc) || p == reinterpret_cast<LONG_PTR>(OtherSubclassProc);
      }
      case QUERY_ALIVE: return 1;
      case QUERY_OPEN_MENU: return ReportOpenMenu(reinterpret_cast<HWND>(lp));
      case QUERY_WNDPROC_IS_CLASS_PROC: {
        HWND t = reinterpret_cast<HWND>(lp);
        bool wide = IsWindowUnicode(t);
        LONG_PTR p = wide ? GetWindowLongPtrW(t, GWLP_WNDPROC) : GetWindowLongPtrA(t, GWLP_WNDPROC);
        return p != 0 &&
               p == static_cast<LONG_PTR>(wide ? GetClassLongPtrW(t, GCLP_WNDPROC) : GetClassLongPtrA(t, GCLP_WNDPROC));
      }
      case QUERY_HEAP_VALID: return HeapValidate(GetProcessHeap(), 0, nullptr) != 0;
      case QUERY_GDI_HEADROOM: return GdiHeadroom();
      case QUERY_IME_OPEN_STATUS:
      case QUERY_IME_STATUS_TO_SET:
      case QUERY_IME_SET_STATUS:
      case QUERY_IME_OWN_CONTEXT:
      case QUERY_IME_NO_CONTEXT:
      case QUERY_IME_WATCH: return ImeQuery(wp, lp);
      case QUERY_WNDPROC_IS_REPLACED: {
        LONG_PTR p = GetWindowLongPtrA(reinterpret_cast<HWND>(lp), GWLP_WNDPROC);
        return p == reinterpret_cast<LONG_PTR>(OtherSubclassProc) || p == reinterpret_cast<LONG_PTR>(OpaqueSubclassProc) ||
               p == reinterpret_cast<LONG_PTR>(SwallowingSubclassProc);
      }
      case QUERY_MESSAGE_LOG: return ReportMessageLog(reinterpret_cast<HWND>(lp));
      case QUERY_CLEAR_MESSAGE_LOG: ClearMessageLog(); return 1;
      case QUERY_REPLACED_SEEN: return replacedSeen;
      case QUERY_LOADER_SEND_MS: return loaderSendMs;
      default: return TargetProbe(wp, lp);
    }
  }
  if (m == command && wp != TARGET_CHANGE_DPI) return Command(wp, lp);
  return OwnProc(w, m, wp, lp);
}

int main(int argc, char** argv) {
  instance = GetModuleHandleA(nullptr);
  InitializeCriticalSection(&logLock);
  bool all = false;
  int threads = 0, extra = 0, x = 40, y = 40;
  const char* title = TARGET_MAIN_TITLE;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--all")) all = true;
    else if (!strcmp(argv[i], "--threads") && i + 1 < argc) threads = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--extra") && i + 1 < argc) extra = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--ime-log") && i + 1 < argc) lstrcpynA(imeLogPath, argv[++i], sizeof imeLogPath);
    else if (!strcmp(argv[i], "--title") && i + 1 < argc) title = argv[++i];
    else if (!strcmp(argv[i], "--at") && i + 2 < argc) {
      x = atoi(argv[++i]);
      y = atoi(argv[++i]);
    }
  }
  WNDCLASSA c = {};
  c.lpfnWndProc = OwnProc;
  c.hInstance = instance;
  c.hIcon = LoadIconA(nullptr, IDI_APPLICATION);  // see the test bed's notes: never icon-less
  c.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  c.lpszClassName = TARGET_CLASS;
  RegisterClassA(&c);
  WNDCLASSW cw = {};
  cw.lpfnWndProc = OwnProcW;
  cw.hInstance = instance;
  cw.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  cw.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  cw.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  cw.lpszClassName = TARGET_CLASS_W;
  RegisterClassW(&cw);
  WNDCLASSA q = c;
  q.lpfnWndProc = QueryProc;
  q.lpszClassName = TARGET_MAIN_CLASS;
  RegisterClassA(&q);

  mainWindow = CreateWindowExA(0, TARGET_MAIN_CLASS, title, WS_OVERLAPPEDWINDOW, x, y, 480, 200, nullptr, nullptr,
                               instance, nullptr);
  ShowWindow(mainWindow, SW_SHOW);
  UpdateWindow(mainWindow);
  if (all) MakeAll();
  for (int i = 0; i < extra; ++i) Command(TARGET_CREATE_WINDOW, i);
  if (threads) Command(TARGET_START_THREADS, threads);
  printf("ready %p\n", static_cast<void*>(mainWindow));
  fflush(stdout);

  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (!IsDialogMessageA(GetActiveWindow(), &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  return 0;
}
