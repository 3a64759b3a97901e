// How tests and demos talk to the sample target application (target.cpp).
// A host needs none of it: the reference host finds the sample's window by
// its title.
#ifndef TOVANA_SAMPLE_PROTOCOL_H
#define TOVANA_SAMPLE_PROTOCOL_H

#define TARGET_CLASS "TovanaSampleWindow"
#define TARGET_CLASS_W L"TovanaSampleWindowW"
#define TARGET_MAIN_CLASS "TovanaSampleMain"
#define TARGET_MAIN_TITLE "Tovana Sample"

// Posted to the main window: wParam is one of the commands, lParam its argument.
#define TARGET_COMMAND_MESSAGE "TOVANA_SAMPLE_COMMAND"
enum {
  TARGET_CREATE_WINDOW = 1,              // lParam: a number for the title "Tovana Extra N"
  TARGET_RELEASE_LIBRARY = 2,            // FreeLibrary of the library (of this bitness) on the main thread
  TARGET_RELEASE_LIBRARY_ELSEWHERE = 3,  // the same from a worker thread
  TARGET_REPLACE_PROC = 4,               // lParam: a window to subclass with a procedure of our own
  TARGET_HANG = 5,                       // lParam: milliseconds the main thread sleeps
  TARGET_START_THREADS = 6,              // lParam: user-interface threads with two windows each
  TARGET_EXIT = 7,
  TARGET_SET_THREAD_LOCALE = 8,          // lParam: an LCID for the main thread (the resource loader follows it)
  // From 20 on: the commands of the IME and detach tests.
  // lParam: a window to subclass with a procedure that answers WM_NULL itself
  // (0) and passes every other message on to whatever the window ran before.
  TARGET_REPLACE_PROC_OPAQUE = 20,
  // From 40 on: the commands of the reliability tests.
  // lParam: a number for the title "Tovana Hidden N". Like TARGET_CREATE_WINDOW
  // but never shown: some X setups without a window manager make the platform
  // wait 2 s for every shown window it destroys, a hidden one goes at once.
  TARGET_CREATE_HIDDEN_WINDOW = 40,
  // lParam: milliseconds. A worker thread waits that long, then calls
  // FreeLibrary on the library once; this thread goes on at once (also when
  // the command is sent).
  TARGET_RELEASE_LIBRARY_AFTER = 41,
  TARGET_DESTROY_WINDOW = 42,  // lParam: a window of the main thread
  // lParam: a window to subclass with a procedure that passes nothing on:
  // every message goes to DefWindowProc.
  TARGET_REPLACE_PROC_SWALLOWING = 43,
  // From 80 on: the commands of the hook-request tests.
  // lParam: a window of the main thread that the next TARGET_HANG destroys
  // as its sleep ends, before the thread takes any message sent meanwhile.
  TARGET_DESTROY_AFTER_HANG = 80,
  // From 100 on: the commands of the target-lifetime tests.
  // lParam: a window given a procedure by TARGET_REPLACE_PROC: the procedure
  // it replaced goes back, the way a subclass is usually taken off.
  TARGET_PUT_BACK_REPLACED = 100,
  // Sent to a window of another user-interface thread: once the message in
  // hand is handled, that thread sleeps lParam milliseconds outside any
  // window procedure.
  TARGET_BUSY_OUTSIDE = 101,
  // lParam: a window. A worker thread takes the loader lock (as a library's
  // DllMain runs under it) and sends the window a message, at most 5 s; the
  // time it took is QUERY_LOADER_SEND_MS.
  TARGET_SEND_UNDER_LOADER_LOCK = 102,
  // lParam: a window of the main thread. The main thread sends it
  // TARGET_JUMP_MESSAGE, whose handling in the window's own procedure jumps
  // back out (longjmp) to the sender, past every procedure in between, as
  // an exception caught by the application would. Answers 1 once it came
  // back that way.
  TARGET_JUMP_OUT_OF = 103,
  // As TARGET_SEND_UNDER_LOADER_LOCK, but the message sent is WM_NCPAINT
  // (wParam 1): a paint of the frame, the button's drawing included.
  TARGET_PAINT_UNDER_LOADER_LOCK = 104,
  // lParam: a window of the main thread. A worker thread takes the loader
  // lock and sends the window TARGET_LOADER_SEND_MESSAGE (at most 5 s;
  // QUERY_LOADER_SEND_MS); meanwhile the main thread calls the
  // library's caption hook procedure for the window with a request to
  // capture it, as the platform would after the host's message, and then
  // takes sent messages until the worker is done. Answers 1 once it is.
  TARGET_CAPTURE_UNDER_LOADER_LOCK = 105,
  // lParam: a window of the main thread: the library's caption hook
  // procedure is called for it as after a WM_NULL. Answers 1.
  TARGET_CALL_CAPTION_HOOK = 106,
  // lParam: a window of a thread started by TARGET_START_THREADS. Its thread
  // leaves its message loop and ends, its windows still there (the
  // platform destroys them with it). Answers 1 once the thread has ended.
  TARGET_END_THREAD_OF = 107,
  // The same, the thread ended by TerminateThread.
  TARGET_TERMINATE_THREAD_OF = 108,
  // From 120 on: the commands of the composited-desktop tests.
  // Sent to a window of any user-interface thread (the main window too),
  // with lParam a scale in DPI: that thread sends the window WM_DPICHANGED
  // with that scale and, as the suggested rectangle, the window's rectangle
  // scaled from the last scale it was told (at first the system's) about its
  // top-left corner; the window's own procedure moves there, as a program
  // aware of each monitor's scale does. Answers 1.
  TARGET_CHANGE_DPI = 120,
};
#define TARGET_JUMP_MESSAGE (WM_USER + 51)
#define TARGET_LOADER_SEND_MESSAGE (WM_USER + 52)

// Sent to the main window; the answer is the value asked for.
#define TARGET_QUERY_MESSAGE "TOVANA_SAMPLE_QUERY"
enum {
  QUERY_LIBRARY_LOADED = 1,
  QUERY_WNDPROC_IS_OWN = 5,  // lParam: a window of this process
  QUERY_ALIVE = 6,
  // lParam: a window of the asking process. When this process has a popup
  // menu open, its items are sent to that window as one WM_COPYDATA with
  // dwData TARGET_MENU_REPORT and an array of TargetMenuItem; the answer is the
  // number of items, or -1 when no menu is open.
  QUERY_OPEN_MENU = 7,
  // 8: a query of the library's own tests (tests/wine/target_probes.h).
  QUERY_HEAP_VALID = 9,  // HeapValidate of the process heap: 1 when intact
  // How many more GDI objects this process could create now (regions are
  // created until the platform refuses, then deleted): a leak shows as less.
  QUERY_GDI_HEADROOM = 10,
  // From 20 on: the queries of the IME and detach tests. Each IME query acts
  // on the input context of the window in lParam, a window of the main thread.
  // Sent to a window of another user-interface thread instead of the main
  // window, QUERY_IME_OPEN_STATUS, QUERY_IME_STATUS_TO_SET (lParam: the value)
  // and QUERY_IME_SET_STATUS act on that window, on its own thread.
  QUERY_IME_OPEN_STATUS = 20,      // ImmGetOpenStatus, or -1 when the window has no input context
  QUERY_IME_STATUS_TO_SET = 21,    // lParam: the value the next QUERY_IME_SET_STATUS gives (initially 1)
  QUERY_IME_SET_STATUS = 22,       // ImmSetOpenStatus with that value; answers the status read back
  QUERY_IME_OWN_CONTEXT = 23,      // the window gets an input context of its own; 1 on success
  QUERY_IME_NO_CONTEXT = 24,       // the window loses its input context; 1 when it has none now
  // Every IME open-status notification from now on appends a line with this
  // window's open status to the file named by --ime-log (also at exit, after
  // the library's detach).
  QUERY_IME_WATCH = 25,
  // lParam: a window; 1 when its procedure is one of this program's
  // replacing subclasses (TARGET_REPLACE_PROC, TARGET_REPLACE_PROC_OPAQUE,
  // TARGET_REPLACE_PROC_SWALLOWING).
  QUERY_WNDPROC_IS_REPLACED = 29,
  // From 40 on: the queries of the reliability tests.
  // lParam: a window; 1 when it runs its class's procedure (whichever class:
  // also the main window, whose procedure answers these queries).
  QUERY_WNDPROC_IS_CLASS_PROC = 40,
  // 1 while an image is mapped where the library was last seen (when it was
  // asked for with QUERY_LIBRARY_LOADED or freed by a command), 0 once that
  // memory is gone. Asks no loader (whose lock a library that is leaving
  // holds), so it can be asked meanwhile.
  QUERY_LIBRARY_MAPPED = 42,
  // How many FreeLibrary calls of the release commands have returned.
  QUERY_RELEASES_DONE = 43,
  // How many windows of this process (top-level ones and their children,
  // hidden ones too) run a procedure that lies in the image where the
  // library was last seen (as for QUERY_LIBRARY_MAPPED): once the library
  // is gone, each would call into nothing. Asks no loader.
  QUERY_WINDOWS_IN_LIBRARY = 45,
  // From 60 on: the message log of the tests' sequence checks (below).
  // lParam: a window of the asking process, which gets the log as one
  // WM_COPYDATA with dwData TARGET_MESSAGE_LOG and an array of
  // TargetLoggedMessage, oldest first. The answer is the number of messages
  // logged since the last clear: more than were sent when the oldest were
  // overwritten.
  QUERY_MESSAGE_LOG = 60,
  QUERY_CLEAR_MESSAGE_LOG = 61,
  // From 100 on: the queries of the target-lifetime tests.
  QUERY_REPLACED_SEEN = 100,  // messages TARGET_REPLACE_PROC's procedure has received
  // Milliseconds TARGET_SEND_UNDER_LOADER_LOCK's send took; -1 while it
  // runs, -2 when it timed out or failed.
  QUERY_LOADER_SEND_MS = 102,
};

#define TARGET_MENU_REPORT 0x554E454Du /* "MENU" */
struct TargetMenuItem {
  unsigned id;     // wID
  unsigned state;  // fState
  unsigned type;   // fType (MFT_SEPARATOR for a separator)
  unsigned data;   // dwItemData
  char text[128];  // ANSI text, empty for a separator
  unsigned short wideText[128];  // the same as UTF-16, which holds every language's letters
};

#define TARGET_IME_COMMAND_MESSAGE 15381

// ---- for the tests only: the message log ----------------------------------------
// The windows' own procedures write down every message they receive (the
// queries and commands above excepted), the last TARGET_LOG_CAPACITY of them.
#define TARGET_MESSAGE_LOG 0x474F4C4Du /* "MLOG" */
#define TARGET_LOG_CAPACITY 2048
struct TargetLoggedMessage {  // 32-bit fields on both bitnesses
  unsigned window;
  unsigned message;
  unsigned wParam;
  unsigned lParam;
  unsigned how;     // InSendMessageEx without ISMEX_REPLIED (ISMEX_SEND: while serving another thread's send)
  unsigned detail;  // what the recording procedure read out of the message; 0 in the sample target
};

#endif
