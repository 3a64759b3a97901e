#include "registry_list.h"

#include "../module/states.h"

SubclassRegistry subclassRegistry;

// Under the lock.
static SubclassData* FindLocked(uint32_t window) {
  SubclassData* e = subclassRegistry.entries;
  while (e && e->window > window) e = e->next;
  return e && e->window == window ? e : nullptr;
}

SubclassData* FindSubclassData(uint32_t window) {
  SubclassRegistry& r = subclassRegistry;
  RegistryEnter(&r.lock);
  // Compared under the lock: another thread may be recycling this entry.
  SubclassData* found = FindLocked(window);
  RegistryLeave(&r.lock);
  return found;
}

bool ReadSubclassData(uint32_t window, SubclassData* copy) {
  return ChangeSubclassData(window, nullptr, nullptr, copy);
}

static SubclassData* FindOrAddLocked(uint32_t window);

// The one bracket: the window's entry found (or added) under the lock, the
// change run on it and the copy taken, and the lock left.
static bool Bracket(uint32_t window, bool add, EntryChange change, void* context, SubclassData* copy) {
  SubclassRegistry& r = subclassRegistry;
  RegistryEnter(&r.lock);
  SubclassData* e = add ? FindOrAddLocked(window) : FindLocked(window);
  if (e && change) change(e, context);
  if (e && copy) *copy = *e;
  RegistryLeave(&r.lock);
  return e != nullptr;
}

bool ChangeSubclassData(uint32_t window, EntryChange change, void* context, SubclassData* copy) {
  return Bracket(window, false, change, context, copy);
}

void SetCapturePending(SubclassData* e, void* pending) {
  int32_t now = pending ? 1 : 0;
  if (e->capturePending == now) return;
  e->capturePending = now;
  subclassRegistry.pendingCaptures += now ? 1 : -1;
}

int TakeGoneHolds() {
  SubclassRegistry& r = subclassRegistry;
  int gone = 0;
  RegistryEnter(&r.lock);
  for (SubclassData* e = r.entries; e; e = e->next) {
    if (!e->holding || RegistryWindowExists(e->window)) continue;
    e->holding = 0;
    e->releasePending = 0;
    ++gone;
  }
  RegistryLeave(&r.lock);
  return gone;
}

// Walks to the insertion point: *previous is the last entry with a greater
// value (or none), the result the first entry that is not greater.
static SubclassData* WalkTo(uint32_t window, SubclassData** previous) {
  SubclassData* prev = nullptr;
  SubclassData* e = subclassRegistry.entries;
  while (e && e->window > window) {
    prev = e;
    e = e->next;
  }
  *previous = prev;
  return e;
}

// Under the lock.
static SubclassData* FindOrAddLocked(uint32_t window) {
  SubclassRegistry& r = subclassRegistry;
  SubclassData* prev;
  SubclassData* at = WalkTo(window, &prev);
  if (at && at->window == window) return at;
  if (PurgeSubclassData()) at = WalkTo(window, &prev);
  if (!r.freeEntries) GrowSubclassPool();
  SubclassData* e = r.freeEntries;
  if (!e) return nullptr;
  r.freeEntries = e->next;
  e->next = at;
  e->window = window;
  e->oldProc = nullptr;
  e->shareState = SHARED;
  e->hook = nullptr;
  e->holding = 0;
  e->releasePending = 0;
  e->capturePending = 0;
  if (prev)
    prev->next = e;
  else
    r.entries = e;
  return e;
}

SubclassData* FindOrAddSubclassData(uint32_t window) {
  SubclassRegistry& r = subclassRegistry;
  RegistryEnter(&r.lock);
  SubclassData* e = FindOrAddLocked(window);
  RegistryLeave(&r.lock);
  return e;
}

bool AddSubclassData(uint32_t window, EntryChange change, void* context, SubclassData* copy) {
  return Bracket(window, true, change, context, copy);
}

bool PurgeSubclassData() {
  SubclassRegistry& r = subclassRegistry;
  bool removed = false;
  SubclassData* kept = nullptr;
  SubclassData* e = r.entries;
  while (e) {
    SubclassData* next = e->next;
    // A holding entry goes only once its hold was given back.
    if (e->holding || RegistryWindowExists(e->window)) {
      kept = e;
    } else {
      if (kept)
        kept->next = next;
      else
        r.entries = next;
      if (e->capturePending) --r.pendingCaptures;
      e->next = r.freeEntries;
      r.freeEntries = e;
      removed = true;
    }
    e = next;
  }
  return removed;
}

void GrowSubclassPool() {
  SubclassRegistry& r = subclassRegistry;
  SubclassBlock* block = static_cast<SubclassBlock*>(RegistryAlloc(r.heap, sizeof(SubclassBlock)));
  if (!block) return;
  block->link = r.blocks;
  r.blocks = block;
  for (int i = 0; i < ENTRIES_PER_BLOCK; ++i) {
    block->entries[i].next = r.freeEntries;
    r.freeEntries = &block->entries[i];
  }
}

void FreeSubclassPool() {
  SubclassRegistry& r = subclassRegistry;
  SubclassBlock* block = r.blocks;
  while (block) {
    SubclassBlock* link = block->link;
    RegistryFree(r.heap, block);
    block = link;
  }
}
