// The registry's list operations, which hand out pointers to entries: for
// the registry itself (registry.cpp) and its own tests. Each takes the lock
// for its own duration only, so a pointer it returns is valid only while
// nothing else can recycle the entry; the library's callers use the
// bracket of registry.h instead.
#ifndef TOVANA_REGISTRY_LIST_H
#define TOVANA_REGISTRY_LIST_H

#include "registry.h"

SubclassData* FindSubclassData(uint32_t window);
SubclassData* FindOrAddSubclassData(uint32_t window);
// Under the lock (the caller holds it).
bool PurgeSubclassData();
void GrowSubclassPool();

#endif
