/*
 * tovanahook.h - the interface of tovanahook.dll for host applications.
 *
 * tovanahook.dll is a 32-bit library: it serves 32-bit target processes only.
 *
 * Contract with the host:
 *  1. Load the library, then call TovanaSetMainWindow with the window that is
 *     to receive notifications; until then every notification is dropped.
 *  2. Publish the share state with TovanaSetGlobalScreenShareState whenever it
 *     changes. TovanaSetHookWindow stores SHARING_ON, so a paused host sets
 *     SHARING_PAUSED again after hooking a window.
 *  3. TovanaSetHookWindow puts the caption button on a top-level window of
 *     another application; TovanaUnHookWindow takes it off.
 *  4. Answer WM_COPYDATA on the main window: dwData is a TOVANA_NOTIFY_* code,
 *     wParam the window concerned or NULL, cbData 0, lpData NULL. The target's
 *     user-interface thread waits for the answer (at most
 *     TOVANA_NOTIFY_TIMEOUT_MS; a notification not answered by then is
 *     dropped), and the answer's value is ignored.
 *  5. IME suppression: install TovanaWindowHookProc as a WH_GETMESSAGE hook on
 *     the target window's thread, optionally hand its handle to
 *     TovanaSetHookHandle, and post TOVANA_IME_COMMAND_MESSAGE with wParam
 *     TOVANA_IME_OFF and lParam TOVANA_IME_COMMAND_MARKER to the window.
 */
#ifndef TOVANAHOOK_H
#define TOVANAHOOK_H


/* GlobalScreenShareState: the host's screen-share state. */
#define TOVANA_SHARING_OFF 0
#define TOVANA_SHARING_ON 1
#define TOVANA_SHARING_PAUSED 2

/* WindowShareState: one window's share state. */
#define TOVANA_NOT_SHARED 0
#define TOVANA_SHARED 1

/* NotificationCode: COPYDATASTRUCT.dwData of a notification. */
#define TOVANA_NOTIFY_HELP 1
#define TOVANA_NOTIFY_STOP_WINDOW 2
#define TOVANA_NOTIFY_START_WINDOW 3
#define TOVANA_NOTIFY_PAUSE 4
#define TOVANA_NOTIFY_RESUME 5
#define TOVANA_NOTIFY_STOP_SHARING 6
#define TOVANA_NOTIFY_CHOOSE_WINDOW 7

/* How long a target waits for the host to answer one notification. */
#define TOVANA_NOTIFY_TIMEOUT_MS 5000
/* How long a hook-window request waits for the target's answer (one wait for
 * the whole request; none for a target thread the platform counts as hung).
 * A request not answered by then returns 0 and still takes effect, in order,
 * when the target's thread runs again; its answer comes later to the calling
 * thread, which should go on retrieving messages. */
#define TOVANA_REQUEST_TIMEOUT_MS 5000

/* The registered message by which the host asks for a button, and its codes. */
#define TOVANA_HOOK_MESSAGE_NAME "MSG_HOOK"
#define TOVANA_CAPTION_ON 4374
#define TOVANA_CAPTION_ON_FOLLOW 4375
#define TOVANA_CAPTION_OFF 4376

/* The control message between the library and its subclassed windows:
 * WM_NULL with one of these codes in wParam. */
#define TOVANA_CTRL_IS_SUBCLASSED 102
#define TOVANA_CTRL_REDRAW_BUTTON 104
#define TOVANA_CTRL_RESTORE_PROC 105

/* The IME command, posted by the host to the target window. */
#define TOVANA_IME_COMMAND_MESSAGE 15381
#define TOVANA_IME_OFF 4373
#define TOVANA_IME_COMMAND_MARKER 0x41564F54u /* "TOVA" */

#if defined(_WIN32)
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Ordinals 1 to 8: the caller removes the arguments. */
int __cdecl TovanaGetButtonStateInfo(void);
int __cdecl TovanaSetGlobalScreenShareState(int state);
HHOOK __cdecl TovanaSetHookHandle(HHOOK hook);
void* __cdecl TovanaSetHookHandleAndThread(HWND window, HHOOK hook, DWORD thread);
/* Only the low byte of follow is tested. */
LRESULT __cdecl TovanaSetHookWindow(HWND window, BOOL follow);
HWND __cdecl TovanaSetMainWindow(HWND window);
LRESULT __cdecl TovanaUnHook(HWND window);
LRESULT __cdecl TovanaUnHookWindow(HWND window);

/* Ordinal 9, exported as _TovanaWindowCaptionHookProc@12. */
LRESULT CALLBACK TovanaWindowCaptionHookProc(int code, WPARAM wParam, LPARAM lParam);
/* Ordinal 10, exported as TovanaWindowHookProc. */
LRESULT CALLBACK TovanaWindowHookProc(int code, WPARAM wParam, LPARAM lParam);

#ifdef __cplusplus
}
#endif
#endif /* _WIN32 */

#endif
