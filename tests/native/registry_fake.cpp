#include "registry_fake.h"

#include <errno.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <set>
#include <unordered_set>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOVANA_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TOVANA_ASAN 1
#endif
#if defined(TOVANA_ASAN)
#include <sanitizer/asan_interface.h>
#define POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define POISON(p, n) ((void)(p), (void)(n))
#define UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// The token handed to the registry as its heap; any other value is misuse.
char heapToken;

struct Arena {
  alignas(SubclassBlock) unsigned char slots[fake::ARENA_SLOTS][sizeof(SubclassBlock)];
  bool used[fake::ARENA_SLOTS];
  size_t limit;
  size_t live, allocs, refusals, frees;
};
// Touched only under the registry's lock (checked), so left unguarded: a
// caller that skipped the lock shows up as a race under the thread sanitizer.
Arena arena;

std::mutex liveMutex;
std::set<uint32_t> liveWindows;
std::atomic<size_t> predicateCalls{0};

std::mutex faultMutex;
std::string firstFault;

thread_local int lockDepth = 0;
bool lockReady = false;

void Record(const std::string& what) {
  std::lock_guard<std::mutex> hold(faultMutex);
  if (firstFault.empty()) firstFault = what;
}

int SlotOf(const void* block) {
  for (size_t i = 0; i < fake::ARENA_SLOTS; ++i)
    if (block == arena.slots[i]) return int(i);
  return -1;
}

}  // namespace

bool RegistryWindowExists(uint32_t window) {
  if (lockDepth != 1) Record("window test called without the registry lock");
  ++predicateCalls;
  std::lock_guard<std::mutex> hold(liveMutex);
  return liveWindows.count(window) != 0;
}

void* RegistryAlloc(RegistryHeap heap, size_t size) {
  if (lockDepth != 1) Record("heap allocation without the registry lock");
  if (heap != &heapToken) Record("allocation from a foreign heap");
  if (size != sizeof(SubclassBlock)) Record("allocation of " + std::to_string(size) + " bytes, not one block");
  if (arena.live >= arena.limit || size > sizeof(SubclassBlock)) {
    ++arena.refusals;
    return nullptr;
  }
  for (size_t i = 0; i < fake::ARENA_SLOTS; ++i) {
    if (arena.used[i]) continue;
    arena.used[i] = true;
    ++arena.live;
    ++arena.allocs;
    UNPOISON(arena.slots[i], sizeof arena.slots[i]);
    memset(arena.slots[i], fake::ARENA_FILL, sizeof arena.slots[i]);
    return arena.slots[i];
  }
  ++arena.refusals;
  return nullptr;
}

void RegistryFree(RegistryHeap heap, void* block) {
  if (heap != &heapToken) Record("free to a foreign heap");
  int slot = SlotOf(block);
  if (slot < 0) {
    Record("free of a pointer that is no arena block");
    return;
  }
  if (!arena.used[slot]) {
    Record("block freed twice");
    return;
  }
  arena.used[slot] = false;
  --arena.live;
  ++arena.frees;
  POISON(arena.slots[slot], sizeof arena.slots[slot]);
}

void RegistryEnter(RegistryLock* lock) {
  if (lock != &subclassRegistry.lock) Record("a foreign lock entered");
  int rc = pthread_mutex_lock(lock);
  if (rc == EDEADLK) {
    Record("registry lock entered twice by one thread");
    return;
  }
  if (rc != 0) Record("registry lock failed: " + std::to_string(rc));
  ++lockDepth;
}

void RegistryLeave(RegistryLock* lock) {
  int rc = pthread_mutex_unlock(lock);
  if (rc != 0) {
    Record("registry lock left without being held");
    return;
  }
  --lockDepth;
}

namespace fake {

void Reset(size_t arenaLimit) {
  if (lockReady) pthread_mutex_destroy(&subclassRegistry.lock);
  subclassRegistry.entries = nullptr;
  subclassRegistry.freeEntries = nullptr;
  subclassRegistry.blocks = nullptr;
  subclassRegistry.heap = &heapToken;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
  pthread_mutex_init(&subclassRegistry.lock, &attr);
  pthread_mutexattr_destroy(&attr);
  lockReady = true;
  lockDepth = 0;

  for (size_t i = 0; i < ARENA_SLOTS; ++i) {
    arena.used[i] = false;
    POISON(arena.slots[i], sizeof arena.slots[i]);
  }
  arena.limit = arenaLimit < ARENA_SLOTS ? arenaLimit : ARENA_SLOTS;
  arena.live = arena.allocs = arena.refusals = arena.frees = 0;
  {
    std::lock_guard<std::mutex> hold(liveMutex);
    liveWindows.clear();
  }
  predicateCalls = 0;
  std::lock_guard<std::mutex> hold(faultMutex);
  firstFault.clear();
}

void SetArenaLimit(size_t blocks) { arena.limit = blocks < ARENA_SLOTS ? blocks : ARENA_SLOTS; }

void SetLive(uint32_t window, bool live) {
  std::lock_guard<std::mutex> hold(liveMutex);
  if (live)
    liveWindows.insert(window);
  else
    liveWindows.erase(window);
}

bool IsLive(uint32_t window) {
  std::lock_guard<std::mutex> hold(liveMutex);
  return liveWindows.count(window) != 0;
}

size_t PredicateCalls() { return predicateCalls; }
size_t ArenaLive() { return arena.live; }
size_t ArenaAllocs() { return arena.allocs; }
size_t ArenaRefusals() { return arena.refusals; }
size_t ArenaFrees() { return arena.frees; }

std::string Fault() {
  std::lock_guard<std::mutex> hold(faultMutex);
  return firstFault;
}

// Walks are bounded by the arena's capacity so a cycle cannot hang a test.
static const size_t MAX_WALK = ARENA_SLOTS * ENTRIES_PER_BLOCK + 1;

std::vector<SubclassData*> ListedEntries() {
  std::vector<SubclassData*> out;
  for (SubclassData* e = subclassRegistry.entries; e && out.size() < MAX_WALK; e = e->next) out.push_back(e);
  return out;
}

std::vector<uint32_t> Listed() {
  std::vector<uint32_t> out;
  for (SubclassData* e : ListedEntries()) out.push_back(e->window);
  return out;
}

std::vector<SubclassData*> FreeEntries() {
  std::vector<SubclassData*> out;
  for (SubclassData* e = subclassRegistry.freeEntries; e && out.size() < MAX_WALK; e = e->next) out.push_back(e);
  return out;
}

size_t FreeCount() { return FreeEntries().size(); }

std::string CheckInvariant() {
  std::unordered_set<const SubclassData*> pool;
  size_t blocks = 0;
  for (SubclassBlock* b = subclassRegistry.blocks; b; b = b->link) {
    if (SlotOf(b) < 0 || !arena.used[SlotOf(b)]) return "block chain holds a pointer that is no live arena block";
    if (++blocks > ARENA_SLOTS) return "block chain has a cycle";
    for (const SubclassData& e : b->entries) pool.insert(&e);
  }
  if (blocks != arena.live)
    return "block chain holds " + std::to_string(blocks) + " blocks, the arena " + std::to_string(arena.live);

  std::unordered_set<const SubclassData*> seen;
  const SubclassData* prev = nullptr;
  for (const SubclassData* e = subclassRegistry.entries; e; e = e->next) {
    if (!pool.count(e)) return "sorted list holds an entry outside every block";
    if (!seen.insert(e).second) return "sorted list visits an entry twice";
    if (prev && !(prev->window > e->window))
      return "sorted list not strictly descending at " + std::to_string(prev->window) + ", " +
             std::to_string(e->window);
    prev = e;
  }
  for (const SubclassData* e = subclassRegistry.freeEntries; e; e = e->next) {
    if (!pool.count(e)) return "free list holds an entry outside every block";
    if (!seen.insert(e).second) return "an entry is in the free list twice or in both lists";
  }
  if (seen.size() != pool.size())
    return std::to_string(pool.size() - seen.size()) + " entries are in neither list";
  return "";
}

}  // namespace fake
