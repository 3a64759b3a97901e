// A stand-in for the registry's platform on Linux: a set of live handle
// values for the window test, a small fixed arena for the heap, and an
// error-checking pthread mutex for the lock. Each of them records what the
// registry did with it, so tests can count predicate calls and allocations
// and catch misuse (a lock taken twice, a foreign block freed).
#ifndef TOVANA_TESTS_REGISTRY_FAKE_H
#define TOVANA_TESTS_REGISTRY_FAKE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "../../capture/registry_list.h"

namespace fake {

// Blocks the arena can hold at most; SetArenaLimit lowers the usable count.
constexpr size_t ARENA_SLOTS = 16;
// What a fresh block is filled with: the process heap does not zero.
enum : unsigned char { ARENA_FILL = 0xA5 };

// Empties the registry (heads null, lock initialised afresh), the arena, the
// set of live windows and every counter. Blocks still allocated are dropped.
void Reset(size_t arenaLimit = ARENA_SLOTS);
void SetArenaLimit(size_t blocks);

void SetLive(uint32_t window, bool live);
bool IsLive(uint32_t window);

size_t PredicateCalls();
size_t ArenaLive();      // blocks allocated and not yet freed
size_t ArenaAllocs();    // successful allocations since Reset
size_t ArenaRefusals();  // allocations refused because the arena was full
size_t ArenaFrees();
// The first misuse seen since Reset ("" for none): wrong heap or size,
// double or foreign free, the lock entered twice or left unheld, the window
// test or the heap used without the lock.
std::string Fault();

std::vector<uint32_t> Listed();           // the sorted list, head first
std::vector<SubclassData*> ListedEntries();
std::vector<SubclassData*> FreeEntries();  // the free list, head first
size_t FreeCount();

// Every entry of every block in exactly one of the two lists, every block
// an arena block, the sorted list strictly descending. "" when all hold.
std::string CheckInvariant();

}  // namespace fake

#endif
