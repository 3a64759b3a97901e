// Host interface: what the other subsystems may call.
#ifndef TOVANA_HOST_H
#define TOVANA_HOST_H

#include "../module/module.h"

// Reports a user action to the host's main window; dropped when the host has
// named none.
void SendNotification(DWORD code, HWND window);

#endif
