// The block that every process which loads the library shares (module.h).
#include "module.h"

SHARED_SECTION volatile SharedState shared = {0, 0, SHARING_ON, 0, 0, 0, 2};
