// Keeping the library's code mapped while anything can still run it, and
// never longer.
//
// The loader unmaps the library as soon as its last reference goes,
// whatever the other threads are doing: a window still running WindowProc,
// or a thread still inside one of the library's procedures (blocked in the
// window's own procedure, in the button's menu, in the move loop, waiting
// for the host to take a notification), would then call or return into
// nothing and the process would die. Detach cannot make that safe: it runs
// under the loader lock, which those threads may need in order to go on.
//
// So the library holds one reference of its own while anything can call
// it. Every window whose procedure chain holds WindowProc counts one hold
// (HoldLibrary, before WindowProc is put in place; LetLibraryGo, once the
// window has its own procedure back or is gone). The first hold takes the
// reference, on the window's thread inside the caption hook; it is not
// taken again while held. Taking it is a call into the loader, which waits
// for the loader's lock, and a thread that holds that lock (any library's
// DllMain) may be sending to this very thread: so the lock is only tried,
// and when another thread has it the window is captured at a later message
// instead (HOLD_LATER). When the last hold
// goes, a thread is started that waits until no frame of the library runs
// on any thread and then gives the reference back with
// FreeLibraryAndExitThread: the code that drops what may be the last
// reference must not be the library's own (it would return into unmapped
// code), and that call ends the thread inside the platform. When it was the
// last one, detach runs there, with nothing left to restore. A hold taken
// again meanwhile keeps the reference, and the thread ends without it.
//
// Nothing of this is on the path of an ordinary message: a frame costs two
// thread-local reads and, for a thread's outermost frame, two thread-local
// writes and two interlocked operations; no lock, no thread, no
// allocation, no call into the loader.
//
// Frames are counted per thread, by the stack address of the thread's
// outermost frame (stacks grow downwards): an exception that unwinds through
// a frame of ours, or a jump that abandons it, skips its leaving, so a frame
// entered later at the same depth or above finds the recorded one gone and
// takes its place. Such a thread enters the library again before its windows
// can be released (every release runs on the window's own thread, inside a
// procedure of ours), at a depth no deeper than the frame the exception left
// (the application caught it further up), so the count is whole again by
// then.
//
// Where no reference can be taken the window is not subclassed; where no
// thread can be started the reference stays, and the library with it, for
// the rest of the process. A detach that still finds a frame running (the
// process ends, or the application freed the library more often than it
// loaded it) waits for it a little; when it does not end, the library pins
// itself and keeps its state: the frame returns into code that is still
// there.
#include "module.h"

#include <winternl.h>

enum {
  RELEASE_POLL_MS = 10,
  // Once no frame runs, how long none may begin before the reference goes:
  // the last frame still has its return to make after it left the count.
  RELEASE_QUIET_MS = 30,
  // How long a detach (a process that ends, or a library freed more often
  // than it was loaded) waits for frames on other threads to end.
  DETACH_FRAME_WAIT_MS = 30000,
  // How long the windows of a thread that ended are waited for to go.
  SWEEP_WAIT_MS = 5000
};

static DWORD frameSlot = TLS_OUT_OF_INDEXES;
// Threads with a frame of the library on their stack.
static volatile LONG threadsInside;
// Set by every outermost frame; cleared by the release thread's look.
static volatile LONG entered;
static volatile LONG leaving;

// The loader's own lock (ntdll's), looked up at attach, where the loader
// holds it for the library.
typedef LONG(NTAPI* LockLoaderFn)(ULONG flags, ULONG* state, ULONG_PTR* cookie);
typedef LONG(NTAPI* UnlockLoaderFn)(ULONG flags, ULONG_PTR cookie);
enum { LOADER_LOCK_TRY_ONLY = 2, LOADER_LOCK_TAKEN = 1 };
static LockLoaderFn lockLoader;
static UnlockLoaderFn unlockLoader;

static SRWLOCK holdLock = SRWLOCK_INIT;
// Guarded by holdLock.
static LONG holds;
static HMODULE reference;  // the library's own reference while held
static bool releasing;     // a release thread runs

void StartKeeper() {
  threadsInside = 0;
  entered = 0;
  leaving = 0;
  holds = 0;
  reference = nullptr;
  releasing = false;
  frameSlot = TlsAlloc();
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  lockLoader = ntdll ? ProcAs<LockLoaderFn>(GetProcAddress(ntdll, "LdrLockLoaderLock")) : nullptr;
  unlockLoader = ntdll ? ProcAs<UnlockLoaderFn>(GetProcAddress(ntdll, "LdrUnlockLoaderLock")) : nullptr;
  if (!unlockLoader) lockLoader = nullptr;
}

static HMODULE ReferenceToSelf(DWORD flags) {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | flags,
                          reinterpret_cast<LPCWSTR>(&StartKeeper), &self))
    return nullptr;
  return self;
}

void PinLibrary() {
  static volatile LONG pinned;
  if (InterlockedExchange(&pinned, 1) == 0) ReferenceToSelf(GET_MODULE_HANDLE_EX_FLAG_PIN);
}

// The thread's slot is read and written where the thread's own record keeps
// it (the first slots live in the thread environment block, as the
// platform's headers lay it out), which is what TlsGetValue and TlsSetValue
// do, without their two calls and without the last error that TlsGetValue
// clears: this runs twice for every message of a subclassed window. A slot
// beyond those goes through the calls, and leaving then keeps the last
// error that the window's own procedure set.
//
// GCC takes the segment-relative read of NtCurrentTeb for a read at a small
// address and warns of it (array bounds); the read is the platform's own.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
static_assert(sizeof(reinterpret_cast<TEB*>(0)->TlsSlots) / sizeof(void*) == TLS_MINIMUM_AVAILABLE, "slots");
static inline bool DirectSlot() { return frameSlot < TLS_MINIMUM_AVAILABLE; }
static inline void* OuterFrame() {
  if (DirectSlot()) return reinterpret_cast<TEB*>(NtCurrentTeb())->TlsSlots[frameSlot];
  return TlsGetValue(frameSlot);
}
static inline void SetOuterFrame(const void* marker) {
  if (DirectSlot())
    reinterpret_cast<TEB*>(NtCurrentTeb())->TlsSlots[frameSlot] = const_cast<void*>(marker);
  else
    TlsSetValue(frameSlot, const_cast<void*>(marker));
}

// Entering comes before any work of ours, which sets the last error anyway.
void EnterLibraryFrame(const void* marker) {
  if (frameSlot == TLS_OUT_OF_INDEXES) return;
  const void* outer = OuterFrame();
  if (!outer) {
    InterlockedIncrement(&threadsInside);
    SetOuterFrame(marker);
    entered = 1;
  } else if (reinterpret_cast<uintptr_t>(marker) >= reinterpret_cast<uintptr_t>(outer)) {
    // The frame recorded before was abandoned by an unwind: this one is the
    // thread's outermost now, counted once as before.
    SetOuterFrame(marker);
  }
}

void LeaveLibraryFrame(const void* marker) {
  if (frameSlot == TLS_OUT_OF_INDEXES) return;
  if (DirectSlot()) {
    if (OuterFrame() != marker) return;
    SetOuterFrame(nullptr);
    InterlockedDecrement(&threadsInside);
    return;
  }
  DWORD error = GetLastError();
  if (TlsGetValue(frameSlot) == marker) {
    TlsSetValue(frameSlot, nullptr);
    InterlockedDecrement(&threadsInside);
  }
  SetLastError(error);
}

// The reference, taken only while the loader's lock is free or this
// thread's own: the loader's calls then wait for nobody. A platform without
// the lock's functions gets the plain call, as before.
static HoldResult ReferenceWithoutWaiting(HMODULE* self) {
  if (lockLoader) {
    ULONG state = 0;
    ULONG_PTR cookie = 0;
    if (lockLoader(LOADER_LOCK_TRY_ONLY, &state, &cookie) != 0 || state != LOADER_LOCK_TAKEN) return HOLD_LATER;
    *self = ReferenceToSelf(0);
    unlockLoader(0, cookie);
  } else {
    *self = ReferenceToSelf(0);
  }
  return *self ? HOLD_TAKEN : HOLD_REFUSED;
}

HoldResult HoldLibrary() {
  AcquireSRWLockExclusive(&holdLock);
  HoldResult result = reference ? HOLD_TAKEN : ReferenceWithoutWaiting(&reference);
  if (result == HOLD_TAKEN) ++holds;
  ReleaseSRWLockExclusive(&holdLock);
  if (result == HOLD_REFUSED) Trace("No reference to the library: the window is left alone");
  return result;
}

// Whether no frame runs and none began for RELEASE_QUIET_MS.
static bool Quiet() {
  InterlockedExchange(&entered, 0);
  DWORD quietSince = GetTickCount();
  for (;;) {
    Sleep(RELEASE_POLL_MS);
    if (threadsInside != 0 || InterlockedExchange(&entered, 0) != 0) {
      quietSince = GetTickCount();
      continue;
    }
    if (GetTickCount() - quietSince >= RELEASE_QUIET_MS) return true;
  }
}

// Only this thread gives the reference back, and no other starts while
// `releasing` is set: so the reference stays while this thread takes one of
// its own outside holdLock (the loader may keep it waiting, and a window's
// thread must never wait for holdLock behind the loader).
static DWORD WINAPI ReleaseReference(void*) {
  HMODULE own = nullptr;
  for (;;) {
    Quiet();
    AcquireSRWLockExclusive(&holdLock);
    if (holds == 0 && threadsInside == 0 && !entered) {
      HMODULE self = reference;
      reference = nullptr;
      releasing = false;
      ReleaseSRWLockExclusive(&holdLock);
      if (own) FreeLibrary(own);  // not the last: `self` is still held
      Trace("Keeper lets the library go");
      FreeLibraryAndExitThread(self, 0);
    }
    bool heldAgain = holds != 0;
    ReleaseSRWLockExclusive(&holdLock);
    if (!heldAgain) continue;
    // Held again meanwhile: the reference stays with the holds, and this
    // thread ends on a reference of its own.
    if (!own) own = ReferenceToSelf(0);
    AcquireSRWLockExclusive(&holdLock);
    heldAgain = holds != 0;
    if (heldAgain) releasing = false;
    ReleaseSRWLockExclusive(&holdLock);
    if (!heldAgain) continue;
    if (own) FreeLibraryAndExitThread(own, 0);
    // Unreachable in practice: with no reference of its own, the thread
    // keeps the library's, which is then never given back.
    return 0;
  }
}

void LetLibraryGo() {
  AcquireSRWLockExclusive(&holdLock);
  if (holds > 0) --holds;
  bool start = holds == 0 && reference && !releasing && !leaving;
  if (start) {
    HANDLE thread = CreateThread(nullptr, 0, ReleaseReference, nullptr, 0, nullptr);
    if (thread) {
      CloseHandle(thread);
      releasing = true;
    } else {
      Trace("Pinned: no keeper could start, the library stays for the rest of the process");
      reference = nullptr;  // never given back: the library stays
    }
  }
  ReleaseSRWLockExclusive(&holdLock);
}

// A thread that ends with captured windows still there: the platform
// destroys them with the thread, and under Wine their last message never
// passes WindowProc, so their holds would stay for the rest of the process.
// This runs in the thread's detach, under the loader's lock, where nothing
// may be freed and no window is gone yet: a thread of its own (with a
// reference of its own, taken here without waiting, since this thread has
// the lock) waits for the windows to go and gives their holds back.
struct Sweep {
  int (*takeGoneHolds)();
  int count;
  HMODULE own;
};

static DWORD WINAPI SweepGone(void* p) {
  Sweep sweep = *static_cast<Sweep*>(p);
  HeapFree(GetProcessHeap(), 0, p);
  DWORD start = GetTickCount();
  int left = sweep.count;
  while (left > 0 && GetTickCount() - start < SWEEP_WAIT_MS) {
    Sleep(RELEASE_POLL_MS);
    for (int gone = sweep.takeGoneHolds(); gone > 0; --gone, --left) LetLibraryGo();
  }
  FreeLibraryAndExitThread(sweep.own, 0);
  return 0;
}

void SweepWhenGone(int (*takeGoneHolds)(), int count) {
  if (count <= 0 || leaving) return;
  Sweep* sweep = static_cast<Sweep*>(HeapAlloc(GetProcessHeap(), 0, sizeof(Sweep)));
  if (!sweep) return;
  *sweep = {takeGoneHolds, count, ReferenceToSelf(0)};
  HANDLE thread = sweep->own ? CreateThread(nullptr, 0, SweepGone, sweep, 0, nullptr) : nullptr;
  if (thread) {
    CloseHandle(thread);
    return;
  }
  // Not the last reference: the holds still keep the library's own.
  if (sweep->own) FreeLibrary(sweep->own);
  HeapFree(GetProcessHeap(), 0, sweep);
}

void KeeperDetachBegins() { InterlockedExchange(&leaving, 1); }

// Detach runs under the loader lock and takes no lock of ours: a thread
// blocked on the loader while holding holdLock (HoldLibrary) would never
// give it back.
//
// The frames of other threads are waited for: most of them (a window's own
// procedure that blocks, a menu, a notification) end without the loader.
// Pinning the library instead does not keep it mapped once its unload has
// begun (measured under Wine: the image went all the same), so it is the
// last resort, for a frame on this very thread (the application freed the
// library from inside one of its procedures) and for one that does not end
// within the bound.
bool KeeperMayFree() {
  if (frameSlot == TLS_OUT_OF_INDEXES) return true;
  LONG own = TlsGetValue(frameSlot) ? 1 : 0;
  DWORD start = GetTickCount();
  bool told = false;
  while (threadsInside > own && GetTickCount() - start < DETACH_FRAME_WAIT_MS) {
    if (!told) Trace("Waiting for the library's frames on other threads to end");
    told = true;
    Sleep(RELEASE_POLL_MS);
  }
  if (threadsInside == 0) return true;
  PinLibrary();
  Trace("Staying loaded: a frame of the library still runs on another thread");
  return false;
}

void StopKeeper() {
  if (frameSlot != TLS_OUT_OF_INDEXES) TlsFree(frameSlot);
  frameSlot = TLS_OUT_OF_INDEXES;
}
