// Keeping the library's code mapped while anything can still run it.
//
// The library leaves a process at a FreeLibrary on any of its threads: the
// platform's, at a message retrieval once the hook is gone, or the
// application's own. The loader unmaps the code as soon as the last
// reference goes, whatever the other threads are doing, and the same
// happens while one of the library's frames is still on a stack: a thread
// blocked in the window's own procedure, in a menu's or the move loop, or
// waiting for the host to take a notification, all of them inside
// WindowProc, then returns into nothing and the process dies. Detach cannot
// wait for such a thread: it runs under the loader lock, which the thread
// may need in order to go on, and it may wait no longer than its documented
// bounds.
//
// So the reference is taken before it is needed. Every frame of the
// library's procedures counts itself in `frames` (two interlocked operations
// per message). The first frame that finds no keeper starts one: a small
// thread that holds one reference of the library on itself, taken by
// GetModuleHandleEx before the thread exists. A FreeLibrary of the
// application meanwhile only brings the count down to the keeper's. The
// keeper looks every KEEPER_POLL_MS; once no frame is in progress (and none
// began since its last look, or it has held on KEEPER_MOST_MS) and no window
// can call into the library behind its back (below), it gives its reference
// back with FreeLibraryAndExitThread. That reference may be the last one,
// and the code that drops the last reference must not be the library's own:
// FreeLibrary of itself, called from the library, would return into
// unmapped code; FreeLibraryAndExitThread ends the thread inside the
// platform. When it was the last one, detach runs there, on the keeper's
// thread, with no frame of the library on any stack, and gives the windows
// their procedures back as it always did (within its bounds).
//
// A window that someone else subclassed on top of WindowProc keeps a pointer
// to WindowProc in their code, and detach cannot take it out of their chain:
// while such a window exists the keeper holds on, and the library leaves
// once the window is gone (or its procedure is WindowProc again). It says so
// once, in the trace. Where no keeper can be started (no thread), the
// library pins itself: it stays for the rest of the process rather than
// leave a pointer into freed code.
//
// Still open: a message that enters WindowProc in the moments between the
// keeper's last look and the end of the last release (a few milliseconds,
// with the window still subclassed until detach gives its procedure back)
// races the unmapping, as with any subclass; and a procedure put on top of
// WindowProc is seen only by a keeper, that is within a second of a message
// through the library: one installed while no keeper runs, and freed before
// any message passes, is left alone by detach as before.
#include "module.h"

enum { KEEPER_POLL_MS = 50, KEEPER_MOST_MS = 1000 };

static volatile LONG frames;
// 1 while a keeper holds its reference (or the library is pinned).
static volatile LONG keeperHolds;
// Set by every frame that enters, cleared by the keeper's look.
static volatile LONG entered;
// Set when detach begins: its own control queries and repaints enter
// WindowProc on the windows' threads, and a frame that went for a reference
// then would wait for the loader lock that the detach holds (and the detach,
// for its answer).
static volatile LONG leaving;
static bool pinned;
// Capture's answer to whether a window can still call WindowProc behind the
// library's back, handed over at start (module/ includes no subsystem).
static KeeperWindowTest reachedFromOutside;
static SRWLOCK keeperLock = SRWLOCK_INIT;

void StartKeeper(KeeperWindowTest windowTest) {
  reachedFromOutside = windowTest;
  frames = 0;
  keeperHolds = 0;
  entered = 0;
  leaving = 0;
  pinned = false;
}

void KeeperDetachBegins() { InterlockedExchange(&leaving, 1); }

// Detach runs with no keeper left: either the keeper's release was the last
// one, or none was running. The lock needs no stop.
void StopKeeper() {}

static HMODULE ReferenceToSelf(DWORD flags) {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | flags,
                          reinterpret_cast<LPCWSTR>(&StartKeeper), &self))
    return nullptr;
  return self;
}

// Whether the keeper may let go: called under keeperLock after keeperHolds
// was cleared, so that a frame entering now either is seen here or sees
// that no keeper holds and starts its own (each side's interlocked write
// comes before its read of the other's).
static bool MayLetGo(DWORD heldMs) {
  if (frames != 0) return false;
  bool recent = InterlockedExchange(&entered, 0) != 0;
  if (recent && heldMs < KEEPER_MOST_MS) return false;
  return !reachedFromOutside();
}

static DWORD WINAPI Keeper(void* reference) {
  HMODULE self = static_cast<HMODULE>(reference);
  DWORD start = GetTickCount();
  bool toldStaying = false;
  for (;;) {
    Sleep(KEEPER_POLL_MS);
    AcquireSRWLockExclusive(&keeperLock);
    InterlockedExchange(&keeperHolds, 0);
    bool letGo = MayLetGo(GetTickCount() - start);
    if (!letGo) InterlockedExchange(&keeperHolds, 1);
    ReleaseSRWLockExclusive(&keeperLock);
    if (letGo) break;
    if (!toldStaying && frames == 0 && reachedFromOutside()) {
      Trace("Staying loaded: a window subclassed over WindowProc can still call it");
      toldStaying = true;
    }
  }
  Trace("Keeper lets the library go");
  FreeLibraryAndExitThread(self, 0);
}

static void StartKeeperThread() {
  AcquireSRWLockExclusive(&keeperLock);
  if (!keeperHolds) {
    HMODULE self = ReferenceToSelf(0);
    HANDLE thread = self ? CreateThread(nullptr, 0, Keeper, self, 0, nullptr) : nullptr;
    if (thread) {
      CloseHandle(thread);
    } else {
      // The reference taken for the keeper, if any, stays with the pin.
      if (!pinned) {
        ReferenceToSelf(GET_MODULE_HANDLE_EX_FLAG_PIN);
        pinned = true;
        Trace("Pinned: no keeper could start, the library stays for the rest of the process");
      }
    }
    InterlockedExchange(&keeperHolds, 1);
  }
  ReleaseSRWLockExclusive(&keeperLock);
}

void EnterLibraryFrame() {
  InterlockedIncrement(&frames);
  entered = 1;
  if (keeperHolds || leaving) return;
  StartKeeperThread();
}

void LeaveLibraryFrame() { InterlockedDecrement(&frames); }
