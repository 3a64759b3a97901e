// Host interface: what the other subsystems may call (the exports themselves
// are declared in tovanahook.h).
#ifndef TOVANA_HOST_H
#define TOVANA_HOST_H

#include <windows.h>

// Reports a user action to the host's main window; dropped when the host has
// named none.
void SendNotification(DWORD code, HWND window);
// The per-thread bookkeeping of notifications, set up at attach and freed at
// detach.
void StartNotify();
void StopNotify();
// This process has asked for a button: it holds the mark of a host with
// buttons (companion/protocol.h) until its SHARING_OFF, its detach or its
// end (control.cpp). Not in a companion.
void MarkHost();
void StopHostMark();

// A hook-window request for a window of a process of the other bitness goes
// to the companion (route.cpp): true, with the companion's answer (or 0 when
// none made it) in *result and the reason code (0: made) in *error. False
// for a window that this library serves itself; the request then goes on
// here.
enum RouteRequest { ROUTE_SET_HOOK, ROUTE_UNHOOK };
bool RouteToCompanion(RouteRequest what, HWND window, BOOL follow, LRESULT* result, DWORD* error);
// Hands the host's main window and share state, as just stored, to the
// twin: at once through a companion that runs, otherwise in the background
// (starting the companion). 0, or the reason the running companion did not
// take them.
DWORD MirrorToCompanion();

// The channel to this process's companion (channel.cpp).
struct TovanaCompanionRequest;
struct TovanaCompanionReply;
// One exchange, within TOVANA_COMPANION_START_TIMEOUT_MS + bound +
// TOVANA_COMPANION_SLACK_MS, starting the companion when none runs. 0 or the
// reason (TOVANA_ERROR_*); *reply is zero unless 0.
DWORD CompanionCall(const TovanaCompanionRequest* request, DWORD bound, TovanaCompanionReply* reply);
// A companion runs and has answered.
bool CompanionReady();
// The last companion started could not start, or ended before it answered
// (until one answers).
bool CompanionStartFailed();
// A 64-bit system, with the twin and the companion beside this library.
bool CompanionPossible();
// This process is a companion: its library routes nothing on.
bool InCompanion();

#endif
