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

// A hook-window request for a window of a process of the other bitness goes
// to the companion (route.cpp): true, with the companion's answer (or 0 when
// none made it) in *result. False for a window that this library serves
// itself; the request then goes on here.
enum RouteRequest { ROUTE_SET_HOOK, ROUTE_UNHOOK };
bool RouteToCompanion(RouteRequest what, HWND window, BOOL follow, LRESULT* result);
// Hands the host's main window and share state, as just stored, to the twin
// once a companion has served this process.
void MirrorToCompanion();

#endif
