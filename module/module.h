// Module core, the ground floor: the state shared by every process that loads
// the library, the state of this process, and the helpers every subsystem
// uses. Each lives in a file of its own (shared.cpp, instance.cpp,
// hookchain.cpp, trace.cpp, repaint.cpp, handles.h, publish.h, keeper.cpp); dllmain.cpp
// only composes. Nothing here includes a subsystem's header.
#ifndef TOVANA_MODULE_H
#define TOVANA_MODULE_H

#include <windows.h>
#include <stddef.h>
#include <stdint.h>

#include "handles.h"
#include "publish.h"
#include "states.h"
#include "tovanahook.h"

// The one place that knows how a compiler puts a variable into a section that
// the loader maps once for all processes: the platform's compiler needs the
// section declared and the linker told to share it.
#if defined(_MSC_VER)
#pragma section(".shared", read, write, shared)
#pragma comment(linker, "/SECTION:.shared,RWS")
#define SHARED_SECTION __declspec(allocate(".shared"))
#else
#define SHARED_SECTION __attribute__((section(".shared"), shared))
#endif

// A function the compiler must keep out of line (so that its caller's own
// path stays short).
#if defined(_MSC_VER)
#define NOT_INLINED __declspec(noinline)
#else
#define NOT_INLINED __attribute__((noinline))
#endif

// Seven aligned 32-bit words; every process reads and writes them whole, at
// each use, without a lock. The same layout in the library and its 64-bit
// twin (each has a block of its own).
struct SharedState {
  UINT hookMessage;
  WindowValue mainWindow;
  LONG globalShareState;
  UINT controlMessage;
  WindowValue currentWindow;
  WindowValue previousWindow;
  LONG buttonMargin;
};
static_assert(offsetof(SharedState, hookMessage) == 0, "layout");
static_assert(offsetof(SharedState, mainWindow) == 4, "layout");
static_assert(offsetof(SharedState, globalShareState) == 8, "layout");
static_assert(offsetof(SharedState, controlMessage) == 12, "layout");
static_assert(offsetof(SharedState, currentWindow) == 16, "layout");
static_assert(offsetof(SharedState, previousWindow) == 20, "layout");
static_assert(offsetof(SharedState, buttonMargin) == 24, "layout");
static_assert(sizeof(SharedState) == 28, "layout");

// volatile: another process may change any field between two reads.
extern volatile SharedState shared;

// This process's module handle, and the hook both hook procedures chain to.
// (Each subsystem keeps the rest of this process's state to itself.)
extern HINSTANCE moduleInstance;
extern HHOOK volatile nextHook;

// The trace texts are the system's own, noise and misspellings included:
// tests and log readers match them exactly, so they are not to be corrected.
// The release build's Trace is an empty inline function: no call, no
// argument evaluation beyond what the caller's expressions need.
#ifdef TOVANA_DIAGNOSTIC
void Trace(const char* format, ...);
#else
inline void Trace(const char*, ...) {}
#endif

// Asks a window of any thread or process to repaint its whole frame, waiting
// at most REPAINT_TIMEOUT_MS and not at all for a hung thread.
enum { REPAINT_TIMEOUT_MS = 2000 };
LRESULT RepaintFrame(HWND window);

// The keeper (keeper.cpp): the library holds a reference to itself while
// any window's procedure chain holds WindowProc (one hold per window) and
// gives it back, once the last hold went and no frame of the library runs,
// from a thread of its own. Every procedure of the library brackets its
// frame with EnterLibraryFrame/LeaveLibraryFrame and the address of a local
// of its own (the frame's place on the stack).
void StartKeeper();
void KeeperDetachBegins();
// Detach: whether no frame of the library runs (waiting a little); if one
// still does, the library has pinned itself and detach frees nothing.
bool KeeperMayFree();
void StopKeeper();
void EnterLibraryFrame(const void* marker);
void LeaveLibraryFrame(const void* marker);
// Before WindowProc is put in place, on the window's thread; never waits
// for the loader's lock. Nothing is held unless HOLD_TAKEN: HOLD_LATER when
// another thread holds the loader's lock now (ask again at a later message),
// HOLD_REFUSED when the library could not take its reference.
enum HoldResult { HOLD_TAKEN, HOLD_LATER, HOLD_REFUSED };
HoldResult HoldLibrary();
void LetLibraryGo();
// In the detach of a thread that ends with `count` windows still holding
// the library (under the loader's lock): a thread of the keeper's gives
// their holds back once takeGoneHolds finds them gone.
void SweepWhenGone(int (*takeGoneHolds)(), int count);
// The one way the library keeps itself for the rest of the process.
void PinLibrary();

// Casts an address found by name to the function type it is known to have.
template <typename F>
F ProcAs(FARPROC address) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(address));
}

#endif
