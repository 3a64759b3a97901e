// The hook that both hook procedures chain to.
#include "module.h"

HHOOK volatile nextHook;
