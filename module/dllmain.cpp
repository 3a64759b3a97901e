// Module entry: attach resets this process's state and prepares the
// registry; detach gives every window that still runs WindowProc its own
// procedure back before the code it points to goes away.
#include "module.h"

#include "../button/button.h"
#include "../capture/capture.h"
#include "../host/host.h"
#include "../ime/ime.h"

SHARED_SECTION volatile SharedState shared = {0, nullptr, SHARING_ON, 0, nullptr, nullptr, 2};

HINSTANCE moduleInstance;
HHOOK nextHook;
bool followNewWindows;
LONG buttonHeight = 18;
LONG buttonWidth = 90;
HBITMAP buttonBitmaps[BITMAP_COUNT];

// Detach follows a failed attach at once; the lock exists only if attach got
// as far as initialising it.
static bool lockReady;

// How long detach waits for a window's thread to answer the control query.
// Detach runs under the loader lock, so a thread that does not answer must
// not hold the process: it gets this long, then the window's procedure is
// read directly instead.
enum { DETACH_QUERY_TIMEOUT_MS = 1000 };

// Not sent to a handle that names no window: some such values
// (HWND_BROADCAST, HWND_TOPMOST) would reach every top-level window.
LRESULT RepaintFrame(HWND window) {
  if (!IsWindow(window)) return 0;
  return SendMessageTimeoutA(window, WM_NCPAINT, 1, 0, SMTO_ABORTIFHUNG, REPAINT_TIMEOUT_MS, nullptr);
}

static BOOL Attach(HINSTANCE instance) {
  Trace("Process Attach\n");
  nextHook = nullptr;
  followNewWindows = false;
  immGetContext = nullptr;
  immGetOpenStatus = nullptr;
  immSetOpenStatus = nullptr;
  imeLibrary = nullptr;
  imeReady = false;
  savedImeStatus = -1;
  imeWindow = nullptr;
  moduleInstance = instance;
  DisableThreadLibraryCalls(instance);
  if (shared.hookMessage == 0) shared.hookMessage = RegisterWindowMessageA(TOVANA_HOOK_MESSAGE_NAME);
  subclassRegistry.heap = GetProcessHeap();
  if (!subclassRegistry.heap) return FALSE;
  InitializeCriticalSection(&subclassRegistry.lock);
  lockReady = true;
  NotifyAttach();
  return TRUE;
}

// Whether the window's procedure is WindowProc. The query goes to the
// window's current procedure, bounded (a thread that does not answer in time
// counts as a "yes" to be checked below). A window that someone else has
// subclassed since may pass the query on to WindowProc and answer 1; putting
// our old procedure back would cut their procedure out of the chain, so the
// procedure must also be WindowProc itself, read through the same A/W pair
// that set it.
static bool StillSubclassed(HWND window, const SubclassData* entry) {
  DWORD_PTR answer = 0;
  if (SendMessageTimeoutA(window, shared.controlMessage, TOVANA_CTRL_IS_SUBCLASSED, 0, SMTO_ABORTIFHUNG,
                          DETACH_QUERY_TIMEOUT_MS, &answer) &&
      answer == 0)
    return false;
  LONG proc = entry->setLong == SetWindowLongW ? GetWindowLongW(window, GWL_WNDPROC)
                                                : GetWindowLongA(window, GWL_WNDPROC);
  return proc == reinterpret_cast<LONG>(WindowProc);
}

static BOOL Detach() {
  Trace("Process Detach\n");
  RestoreImeStatus();
  if (imeLibrary) {
    FreeLibrary(imeLibrary);
    imeLibrary = nullptr;
  }
  for (SubclassData* e = subclassRegistry.entries; e; e = e->next) {
    HWND window = WindowOf(e);
    if (!window || !IsWindow(window)) continue;
    if (!StillSubclassed(window, e)) continue;
    Trace("Resetting the proc back for %x", window);
    e->setLong(window, GWL_WNDPROC, reinterpret_cast<LONG>(e->oldProc));
    Trace("Going to repaint %x", window);
    RepaintFrame(window);
  }
  static const int deleteOrder[BITMAP_COUNT] = {BITMAP_START_FILL, BITMAP_START_LEFT, BITMAP_START_ARROW,
                                                BITMAP_STOP_FILL,  BITMAP_STOP_LEFT,  BITMAP_STOP_ARROW};
  for (int i : deleteOrder)
    if (buttonBitmaps[i]) DeleteObject(buttonBitmaps[i]);
  FreeSubclassPool();
  if (lockReady) {
    DeleteCriticalSection(&subclassRegistry.lock);
    lockReady = false;
  }
  NotifyDetach();
  return TRUE;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  Trace("DllMain: ************************The reason for call; %d", reason);
  if (reason == DLL_PROCESS_DETACH) return Detach();
  if (reason == DLL_PROCESS_ATTACH) return Attach(instance);
  return TRUE;
}

#ifdef TOVANA_DIAGNOSTIC
void Trace(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  wvsprintfA(line, format, args);
  va_end(args);
  OutputDebugStringA(line);
}
#endif
