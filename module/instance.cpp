// This process's module handle: resources and hooks name the library by it.
#include "module.h"

HINSTANCE moduleInstance;
