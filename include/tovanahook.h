/*
 * tovanahook.h - the interface of tovanahook.dll for host applications.
 *
 * tovanahook.dll is the 32-bit library, tovanahook64.dll its 64-bit twin, built
 * from the same sources with the same ten exports at the same ordinals. A
 * host loads the one of its own bitness (TOVANA_LIBRARY_FILE) and calls it for
 * every window: a window of a process of the other bitness is served through
 * the companion of that bitness (tovanahook_companion.h: what it is, its
 * bounds, and the IME hook for such a window). docs/INTEGRATION.md is the
 * guide; tovanahook_helpers.h has small host-side helpers built on this
 * header.
 *
 * Linking. Link an import library (libtovanahook.dll.a for GNU ld,
 * tovanahook.lib for the platform's linker) or load the DLL at run time and
 * look the exports up by name. The declarations below are dllimport: through
 * an import library, &TovanaWindowHookProc is then the procedure in the DLL,
 * which is what SetWindowsHookEx needs (without dllimport it would be the
 * import stub inside the host's own executable). Take such addresses in code
 * (a call's argument, an assignment): g++ has been seen (GCC 12) to lay out a
 * local initialiser list of them as constant data that holds the import
 * stubs. The library's own build defines TOVANAHOOK_BUILD.
 *
 * What a host does:
 *  1. Load the library, then call TovanaSetMainWindow with the window that is
 *     to receive notifications; until then every notification is dropped.
 *  2. TovanaSetHookWindow puts the caption button on a top-level window of
 *     another application; TovanaUnHookWindow takes it off.
 *  3. Publish the share state with TovanaSetGlobalScreenShareState whenever it
 *     changes. TovanaSetHookWindow stores SHARING_ON, so a paused host sets
 *     SHARING_PAUSED again after hooking a window.
 *  4. Answer WM_COPYDATA on the main window: dwData is a TOVANA_NOTIFY_* code,
 *     wParam the window concerned or NULL, cbData 0, lpData NULL. What to do
 *     next for each code is written beside the codes below.
 *  5. IME suppression: install TovanaWindowHookProc as a WH_GETMESSAGE hook on
 *     the target window's thread and post TOVANA_IME_COMMAND_MESSAGE with
 *     wParam TOVANA_IME_OFF and lParam TOVANA_IME_COMMAND_MARKER to the window.
 *  6. At the end: TovanaUnHookWindow for each hooked window,
 *     TovanaSetGlobalScreenShareState(TOVANA_SHARING_OFF) (releases the windows
 *     that follow mode captured), TovanaSetMainWindow(NULL).
 *
 * Threading:
 *  - Every host export may be called from any thread of the host process; none
 *    takes a lock. TovanaSetHookHandle and TovanaGetButtonStateInfo store or
 *    return a value and return at once. TovanaSetMainWindow and
 *    TovanaSetGlobalScreenShareState store their value, seen by every process
 *    of the host's bitness at its next read, and hand it to the twin
 *    (tovanahook_companion.h): in the background while no companion has
 *    answered yet, returning at once; once one has, themselves, waiting for
 *    the companion at most its bounds (in practice a few milliseconds) and
 *    handling the messages sent to the calling thread's windows meanwhile.
 *  - TovanaSetHookWindow and TovanaUnHookWindow block the calling thread until
 *    the target's thread has handled each message they send, at most
 *    TOVANA_REQUEST_TIMEOUT_MS per message (one message to hook, three to
 *    unhook; for a window of the other bitness, the companion's bounds of
 *    tovanahook_companion.h); while they wait, the calling thread still handles messages sent
 *    to its own windows (notifications included). Several host threads may make
 *    requests at the same time. Never call them from DllMain.
 *  - The main window is a window of the host whose thread retrieves messages
 *    (a GetMessage, PeekMessage or MsgWaitForMultipleObjects loop): a
 *    notification is a sent message, handled only while that thread retrieves
 *    messages or waits in a send of its own. A thread that has retrieved none
 *    for 5 s counts as hung, and notifications to it are dropped at once. A
 *    message-only window (HWND_MESSAGE) is enough.
 *  - Each notification holds the target's user-interface thread until the host
 *    answers it, at most TOVANA_NOTIFY_TIMEOUT_MS; then the target goes on (the
 *    answer's value is ignored in any case). Notifications from one target
 *    thread arrive in the order of the user's actions.
 *  - Inside its WM_COPYDATA handler the host may call every export, including
 *    TovanaUnHookWindow or TovanaSetHookWindow for the notified window: the
 *    waiting target thread handles them. The target's interface waits
 *    meanwhile, so record the event, return, and do slow work (a window
 *    picker, starting a capture) afterwards.
 *
 * One host at a time. The main window and the share state are single values
 * for every process that uses this DLL file. A second host's
 * TovanaSetMainWindow takes every notification from the first host, silently;
 * its TOVANA_SHARING_OFF takes the buttons off the first host's windows too;
 * and when it clears the main window at its end, the first host gets no more
 * notifications. A host can tell: TovanaSetMainWindow returns the window it
 * replaced, and a non-NULL result for which IsWindow is still true is another
 * host's window.
 */
#ifndef TOVANAHOOK_H
#define TOVANAHOOK_H

/* GlobalScreenShareState: the host's screen-share state, one value for every
 * process (TovanaSetGlobalScreenShareState). */
#define TOVANA_SHARING_OFF 0    /* every window in every process gives up its button at its next message */
#define TOVANA_SHARING_ON 1     /* the menu offers "Pause And Annotate" (for a shared window) */
#define TOVANA_SHARING_PAUSED 2 /* the menu offers "Resume Sharing" */

/* WindowShareState: one window's share state, as its button shows it. */
#define TOVANA_NOT_SHARED 0 /* green "Start Sharing" */
#define TOVANA_SHARED 1     /* red "Stop Sharing" */

/* NotificationCode: COPYDATASTRUCT.dwData of a notification. The library has
 * already changed the button where a code says so; the rest is the host's. */
/* The user chose Help (wParam: the window). Show help; nothing else changes. */
#define TOVANA_NOTIFY_HELP 1
/* "Stop Sharing this Window" (wParam: the window): the button is already green
 * (NOT_SHARED). Stop capturing that window. */
#define TOVANA_NOTIFY_STOP_WINDOW 2
/* A click on a green face, or "Start Sharing this Window" (wParam: the window):
 * the button is already red (SHARED). Start capturing that window. */
#define TOVANA_NOTIFY_START_WINDOW 3
/* "Pause And Annotate" (wParam: the window). Pause, then call
 * TovanaSetGlobalScreenShareState(TOVANA_SHARING_PAUSED): until then the menu
 * keeps offering "Pause And Annotate". */
#define TOVANA_NOTIFY_PAUSE 4
/* "Resume Sharing" (wParam: the window). Resume, then call
 * TovanaSetGlobalScreenShareState(TOVANA_SHARING_ON): until then the menu keeps
 * offering "Resume Sharing". */
#define TOVANA_NOTIFY_RESUME 5
/* A click on a red face, or "Stop Screen Sharing" (wParam: NULL; the window
 * when the click came through a child control). No button changes: to stop,
 * call TovanaSetGlobalScreenShareState(TOVANA_SHARING_OFF), which takes the
 * button off every window, or TovanaUnHookWindow per window; until then every
 * button stays red. */
#define TOVANA_NOTIFY_STOP_SHARING 6
/* "Choose Window to Share..." (wParam: the window). Show a window picker, then
 * TovanaSetHookWindow for the window chosen. */
#define TOVANA_NOTIFY_CHOOSE_WINDOW 7

/* How long a target waits for the host to answer one notification. */
#define TOVANA_NOTIFY_TIMEOUT_MS 5000
/* How long a hook-window request waits for the target's answer (one wait for
 * the whole request; none for a target thread the platform counts as hung;
 * for a window of the other bitness the companion's bounds add to it).
 * A request not answered by then returns 0 and still takes effect, in order,
 * when the target's thread runs again; its answer comes later to the calling
 * thread, which should go on retrieving messages. */
#define TOVANA_REQUEST_TIMEOUT_MS 5000

/* Reason codes. Every host call sets the thread's last error as its last
 * step: 0 (ERROR_SUCCESS) when it succeeded, so a success never leaves an
 * older error behind; otherwise one of these, which are platform error
 * codes (FormatMessage has a text for each), or a platform call's own
 * code where a function's comment says so. */
/* The handle names no window (or a window that ended before the request
 * reached its thread). */
#define TOVANA_ERROR_NOT_A_WINDOW 1400L     /* ERROR_INVALID_WINDOW_HANDLE */
/* A window of a process of the other bitness, and the twin or the companion
 * is not beside the library (tovanahook_companion.h: what to ship). */
#define TOVANA_ERROR_NO_COMPANION 126L      /* ERROR_MOD_NOT_FOUND */
/* The target's thread (or the companion) did not answer within the bound,
 * or the platform counts it as hung. A request still takes effect when the
 * thread runs again. */
#define TOVANA_ERROR_TIMEOUT 1460L          /* ERROR_TIMEOUT */
/* The companion could not be started, or ended before it answered. */
#define TOVANA_ERROR_COMPANION_FAILED 1067L /* ERROR_PROCESS_ABORTED */
/* The channel to the companion refused the request: its server was not the
 * companion this library started, the exchange broke, or the companion
 * refused a request it could not make. */
#define TOVANA_ERROR_CHANNEL_REFUSED 5L     /* ERROR_ACCESS_DENIED */

/* The control query, for hosts: WM_NULL with wParam TOVANA_CTRL_IS_SUBCLASSED,
 * sent to a window, is answered with 1 by a window that runs the library's
 * procedure (it has its button), and with 0 by any other window. Send it
 * bounded (SendMessageTimeout with SMTO_ABORTIFHUNG), or use TovanaHasButton
 * of tovanahook_helpers.h. */
#define TOVANA_CTRL_IS_SUBCLASSED 102

/* The IME command, posted by the host to the target window. */
#define TOVANA_IME_COMMAND_MESSAGE 15381
#define TOVANA_IME_OFF 4373
#define TOVANA_IME_COMMAND_MARKER 0x41564F54u /* "TOVA" */

/* Used between the library and its windows only. They are listed so that the
 * numbers are known (a window's own procedure sees them); a host sends none of
 * them: TovanaSetHookWindow and TovanaUnHookWindow send the registered message
 * with its codes, within their bounds, after installing the hook it needs. */
#define TOVANA_HOOK_MESSAGE_NAME "MSG_HOOK"
#define TOVANA_CAPTION_ON 4374
#define TOVANA_CAPTION_ON_FOLLOW 4375
#define TOVANA_CAPTION_OFF 4376
#define TOVANA_CTRL_REDRAW_BUTTON 104
#define TOVANA_CTRL_RESTORE_PROC 105

/* The library of the including program's bitness, and the export name of
 * its caption hook procedure (x86-64 has no stdcall decoration). */
#if defined(_WIN64)
#define TOVANA_LIBRARY_FILE "tovanahook64.dll"
#define TOVANA_CAPTION_HOOK_EXPORT "TovanaWindowCaptionHookProc"
#else
#define TOVANA_LIBRARY_FILE "tovanahook.dll"
#define TOVANA_CAPTION_HOOK_EXPORT "_TovanaWindowCaptionHookProc@12"
#endif

#if defined(_WIN32)
#include <windows.h>

#if defined(TOVANAHOOK_BUILD)
/* The definition file alone makes the export table (fixed names and
 * ordinals); dllexport would add the hook procedures' decorated names. */
#define TOVANAHOOK_API
#else
#define TOVANAHOOK_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- For the host. Ordinals 1 to 8 are __cdecl (the caller removes the
 * arguments) and exported under their plain names. ---- */

/* Names the window that receives the notifications (NULL: none; every
 * notification is then dropped). Any value is stored; nothing fails.
 * Returns the window it replaced: NULL at the first call. A non-NULL result
 * that still names a window belongs to another host (see "One host at a
 * time" above). */
TOVANAHOOK_API HWND __cdecl TovanaSetMainWindow(HWND window);

/* Publishes the share state (TOVANA_SHARING_*) to every process at once. Any
 * value is stored; nothing fails. Returns state. */
TOVANAHOOK_API int __cdecl TovanaSetGlobalScreenShareState(int state);

/* Puts the caption button on window, a top-level window of another
 * application (of either bitness), and stores TOVANA_SHARING_ON first. With follow (only its low
 * byte is tested) the windows that the window's thread creates or activates
 * later get the button too. Only windows with a caption, not tool windows,
 * whose title is not empty and does not begin with '#', take the button.
 * Returns the window's answer to the request: 0 for an ordinary window,
 * whether or not it took the button; also 0 without any request when window
 * names no window, and 0 when the window did not answer within
 * TOVANA_REQUEST_TIMEOUT_MS. The result tells nothing about success: the
 * library acts in the target after the request was answered. To know, wait
 * until the window answers the control query (TovanaWaitForButton). */
TOVANAHOOK_API LRESULT __cdecl TovanaSetHookWindow(HWND window, BOOL follow);

/* Takes the button off window. Returns the window's answer to the request: 0
 * for an ordinary window; 0 without any message when window names no window,
 * and 0 when it did not answer in time. The window lets go in the target
 * shortly after the call returns: it then answers the control query with 0. */
TOVANAHOOK_API LRESULT __cdecl TovanaUnHookWindow(HWND window);

/* Stores the hook handle that the library's hook procedures pass on to
 * CallNextHookEx, in the calling process only. Returns hook; nothing fails.
 * Optional: a target process keeps a handle of its own, and the platform does
 * not use that argument of CallNextHookEx, so a host need not call it.
 * Last error 0. */
TOVANAHOOK_API HHOOK __cdecl TovanaSetHookHandle(HHOOK hook);

/* Returns 0, always: it tells nothing about any button (use the control
 * query, or TovanaHasButton). Kept for hosts written against it. Last
 * error 0. */
TOVANAHOOK_API int __cdecl TovanaGetButtonStateInfo(void);

/* The IME hook procedure (ordinal 10, exported as TovanaWindowHookProc, a
 * CALLBACK): the host installs it with SetWindowsHookExA(WH_GETMESSAGE,
 * TovanaWindowHookProc, module, thread of the target window), where module is
 * the DLL's handle: in a host linked with an import library, of either
 * bitness, TovanaGetImeHook (tovanahook_helpers.h) gives both, or the result
 * of LoadLibraryA in a host that loads the DLL itself; for a window of either
 * bitness TovanaInstallImeHook (tovanahook_companion.h) does it, through the
 * companion for the other bitness. The platform then calls it
 * on the target's thread; it turns the window's IME off when it sees
 * TOVANA_IME_COMMAND_MESSAGE, and the library gives the IME its former open
 * status back when it leaves that process, that is when the last of its hooks
 * there is removed: keep the hook while the IME is to stay off. */
TOVANAHOOK_API LRESULT CALLBACK TovanaWindowHookProc(int code, WPARAM wParam, LPARAM lParam);

/* ---- For the library's own use in target processes; a host calls none of
 * these. ---- */

/* Records the hook under which a window was captured. Returns that window's
 * entry in the calling process's registry, or NULL. (In a host's process it
 * finds no entry, and it replaces what TovanaSetHookHandle stored.) */
TOVANAHOOK_API void* __cdecl TovanaSetHookHandleAndThread(HWND window, HHOOK hook, DWORD thread);

/* Removes the hook recorded for a released window and asks the window to
 * repaint its frame. Returns nonzero when the window answered the repaint
 * request, 0 otherwise. (In a host's process it only asks for the repaint.) */
TOVANAHOOK_API LRESULT __cdecl TovanaUnHook(HWND window);

/* The caption hook procedure that TovanaSetHookWindow installs (ordinal 9, a
 * CALLBACK, exported as _TovanaWindowCaptionHookProc@12 by tovanahook.dll and
 * as TovanaWindowCaptionHookProc by tovanahook64.dll: TOVANA_CAPTION_HOOK_EXPORT).
 * Never install it yourself. */
TOVANAHOOK_API LRESULT CALLBACK TovanaWindowCaptionHookProc(int code, WPARAM wParam, LPARAM lParam);

#ifdef __cplusplus
}
#endif
#endif /* _WIN32 */

#endif
