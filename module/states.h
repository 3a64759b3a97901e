// The share states by the names the library uses. The values are the host's
// (tovanahook.h): one vocabulary on both sides of the interface. Builds
// without Windows, for the portable parts and their tests.
#ifndef TOVANA_STATES_H
#define TOVANA_STATES_H

#include "tovanahook.h"

enum WindowShareState { NOT_SHARED = TOVANA_NOT_SHARED, SHARED = TOVANA_SHARED };
enum GlobalScreenShareState {
  SHARING_OFF = TOVANA_SHARING_OFF,
  SHARING_ON = TOVANA_SHARING_ON,
  SHARING_PAUSED = TOVANA_SHARING_PAUSED
};

#endif
