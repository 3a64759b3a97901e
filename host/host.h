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

#endif
