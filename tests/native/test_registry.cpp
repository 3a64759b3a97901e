// The subclass registry on its own: ordering, recycling of destroyed
// windows' entries, pool growth and heap exhaustion, with the platform
// replaced by registry_fake.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "registry_fake.h"

namespace {

void* Tag(uintptr_t v) { return reinterpret_cast<void*>(v); }

struct Registry : ::testing::Test {
  void SetUp() override { fake::Reset(); }
  void TearDown() override {
    EXPECT_EQ("", fake::CheckInvariant());
    EXPECT_EQ("", fake::Fault());
  }
};

SubclassData* AddLive(uint32_t window) {
  fake::SetLive(window, true);
  return FindOrAddSubclassData(window);
}

TEST_F(Registry, EmptyRegistryFindsNothing) {
  EXPECT_EQ(nullptr, FindSubclassData(0));
  EXPECT_EQ(nullptr, FindSubclassData(16));
  EXPECT_EQ(nullptr, FindSubclassData(0xFFFFFFFFu));
  EXPECT_EQ(0u, fake::ArenaAllocs());
  EXPECT_EQ(0u, fake::PredicateCalls());
}

TEST_F(Registry, FirstAddTakesTheLastEntryOfOneNewBlock) {
  SubclassData* e = AddLive(16);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(1u, fake::ArenaAllocs());
  ASSERT_NE(nullptr, subclassRegistry.blocks);
  EXPECT_EQ(nullptr, subclassRegistry.blocks->link);
  EXPECT_EQ(&subclassRegistry.blocks->entries[ENTRIES_PER_BLOCK - 1], e);
  EXPECT_EQ(143u, fake::FreeCount());
  // The free list continues downwards through the block.
  EXPECT_EQ(&subclassRegistry.blocks->entries[ENTRIES_PER_BLOCK - 2], subclassRegistry.freeEntries);
  // The arena fills blocks with garbage: every field the add owns is set.
  EXPECT_EQ(16u, e->window);
  EXPECT_EQ(nullptr, e->oldProc);
  EXPECT_EQ(1, e->shareState);
  EXPECT_EQ(nullptr, e->hook);
  EXPECT_EQ(nullptr, e->next);
  EXPECT_EQ(e, FindSubclassData(16));
}

TEST_F(Registry, ListIsDescendingWhateverTheInsertionOrder) {
  struct Case {
    const char* name;
    std::vector<uint32_t> values;
  };
  const Case cases[] = {
      {"small values", {16, 32, 24}},
      {"unsigned order", {1, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> order = c.values;
    std::sort(order.begin(), order.end());
    std::vector<uint32_t> expected(order.rbegin(), order.rend());
    do {
      fake::Reset();
      std::string trace = c.name;
      for (uint32_t v : order) trace += " " + std::to_string(v);
      SCOPED_TRACE(trace);
      for (uint32_t v : order) ASSERT_NE(nullptr, AddLive(v));
      EXPECT_EQ(expected, fake::Listed());
      for (uint32_t v : order) {
        SubclassData* e = FindSubclassData(v);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(v, e->window);
      }
      EXPECT_EQ("", fake::CheckInvariant());
    } while (std::next_permutation(order.begin(), order.end()));
  }
  // Values between listed ones are not found.
  fake::Reset();
  for (uint32_t v : {16u, 24u, 32u}) AddLive(v);
  EXPECT_EQ(nullptr, FindSubclassData(20));
  EXPECT_EQ(nullptr, FindSubclassData(40));
  EXPECT_EQ(nullptr, FindSubclassData(8));
}

TEST_F(Registry, AddOfListedValueReturnsItUntouchedWithoutPurge) {
  AddLive(8);
  SubclassData* e = AddLive(16);
  ASSERT_NE(nullptr, e);
  e->oldProc = Tag(0x1110);
  e->shareState = 0;  // NOT_SHARED
  e->hook = Tag(0x2220);
  e->callProc = Tag(0x3330);
  e->setLong = Tag(0x4440);
  // Both windows are gone; 16 comes back as a new window with the old value.
  fake::SetLive(8, false);
  fake::SetLive(16, false);
  size_t calls = fake::PredicateCalls();
  EXPECT_EQ(e, AddLive(16));
  EXPECT_EQ(calls, fake::PredicateCalls()) << "a purge ran for a listed value";
  EXPECT_EQ(Tag(0x1110), e->oldProc);
  EXPECT_EQ(0, e->shareState);
  EXPECT_EQ(Tag(0x2220), e->hook);
  EXPECT_EQ(Tag(0x3330), e->callProc);
  EXPECT_EQ(Tag(0x4440), e->setLong);
  EXPECT_EQ((std::vector<uint32_t>{16, 8}), fake::Listed()) << "the destroyed 8 must stay until a purge";
  EXPECT_EQ(1u, fake::ArenaAllocs());
}

TEST_F(Registry, NewWindowRecyclesTheOneDestroyedEntry) {
  AddLive(10);
  SubclassData* old = AddLive(20);
  AddLive(30);
  old->oldProc = Tag(0x1110);
  old->shareState = 0;
  old->hook = Tag(0x2220);
  old->callProc = Tag(0x3330);
  old->setLong = Tag(0x4440);
  fake::SetLive(20, false);
  size_t calls = fake::PredicateCalls();
  size_t freeBefore = fake::FreeCount();

  SubclassData* e = AddLive(25);
  EXPECT_EQ(old, e);
  EXPECT_EQ(3u, fake::PredicateCalls() - calls) << "one window test per listed entry";
  EXPECT_EQ(25u, e->window);
  EXPECT_EQ(nullptr, e->oldProc);
  EXPECT_EQ(1, e->shareState);
  EXPECT_EQ(nullptr, e->hook);
  // The procedure pair is chosen by the installer, not by the add.
  EXPECT_EQ(Tag(0x3330), e->callProc);
  EXPECT_EQ(Tag(0x4440), e->setLong);
  EXPECT_EQ((std::vector<uint32_t>{30, 25, 10}), fake::Listed());
  EXPECT_EQ(freeBefore, fake::FreeCount());
  EXPECT_EQ(1u, fake::ArenaAllocs());
}

TEST_F(Registry, SeveralDestroyedTheSmallestValuesEntryGoesFirst) {
  SubclassData* e10 = AddLive(10);
  SubclassData* e20 = AddLive(20);
  AddLive(30);
  SubclassData* e40 = AddLive(40);
  for (uint32_t gone : {40u, 10u, 20u}) fake::SetLive(gone, false);

  EXPECT_EQ(e10, AddLive(5));
  EXPECT_EQ((std::vector<uint32_t>{30, 5}), fake::Listed());
  std::vector<SubclassData*> free = fake::FreeEntries();
  ASSERT_GE(free.size(), 2u);
  EXPECT_EQ(e20, free[0]);
  EXPECT_EQ(e40, free[1]);
  EXPECT_EQ(e20, AddLive(50));
  EXPECT_EQ(e40, AddLive(1));
  EXPECT_EQ((std::vector<uint32_t>{50, 30, 5, 1}), fake::Listed());
}

TEST_F(Registry, WindowPastAFullBlockAllocatesASecond) {
  for (uint32_t v = 1000; v < 1000 + ENTRIES_PER_BLOCK; ++v) ASSERT_NE(nullptr, AddLive(v));
  EXPECT_EQ(1u, fake::ArenaAllocs());
  EXPECT_EQ(0u, fake::FreeCount());
  SubclassBlock* first = subclassRegistry.blocks;
  size_t calls = fake::PredicateCalls();

  SubclassData* e = AddLive(5000);
  EXPECT_EQ(2u, fake::ArenaAllocs());
  EXPECT_EQ(size_t(ENTRIES_PER_BLOCK), fake::PredicateCalls() - calls);
  ASSERT_NE(first, subclassRegistry.blocks);
  EXPECT_EQ(first, subclassRegistry.blocks->link);
  EXPECT_EQ(&subclassRegistry.blocks->entries[ENTRIES_PER_BLOCK - 1], e);
  EXPECT_EQ(143u, fake::FreeCount());
  EXPECT_EQ(size_t(ENTRIES_PER_BLOCK) + 1, fake::Listed().size());
  EXPECT_EQ(5000u, fake::Listed().front());
}

TEST_F(Registry, LookupNeverPurgesAndFindsDestroyedWindows) {
  AddLive(1);
  SubclassData* e2 = AddLive(2);
  AddLive(3);
  fake::SetLive(2, false);
  fake::SetLive(3, false);
  size_t calls = fake::PredicateCalls();
  EXPECT_EQ(e2, FindSubclassData(2));
  ASSERT_NE(nullptr, FindSubclassData(3));
  EXPECT_EQ(nullptr, FindSubclassData(4));
  EXPECT_EQ(nullptr, FindSubclassData(0));
  EXPECT_EQ(calls, fake::PredicateCalls());
  EXPECT_EQ((std::vector<uint32_t>{3, 2, 1}), fake::Listed());
}

TEST_F(Registry, NoHeapForTheFirstBlockGivesNone) {
  fake::Reset(0);
  EXPECT_EQ(nullptr, AddLive(16));
  EXPECT_EQ(nullptr, AddLive(32));
  EXPECT_EQ(2u, fake::ArenaRefusals());
  EXPECT_TRUE(fake::Listed().empty());
  EXPECT_EQ(0u, fake::FreeCount());
  EXPECT_EQ(nullptr, FindSubclassData(16));
}

TEST_F(Registry, FullHeapLeavesTheListAsItWas) {
  fake::Reset(1);
  for (uint32_t v = 1; v <= ENTRIES_PER_BLOCK; ++v) ASSERT_NE(nullptr, AddLive(v));
  std::vector<SubclassData*> before = fake::ListedEntries();
  EXPECT_EQ(nullptr, AddLive(500));
  EXPECT_EQ(1u, fake::ArenaRefusals());
  EXPECT_EQ(before, fake::ListedEntries());
  EXPECT_EQ(nullptr, FindSubclassData(500));
}

TEST_F(Registry, FullHeapStillRecyclesPurgedEntries) {
  fake::Reset(1);
  for (uint32_t v = 1; v <= ENTRIES_PER_BLOCK; ++v) AddLive(v);
  fake::SetLive(7, false);
  fake::SetLive(70, false);
  SubclassData* e = AddLive(500);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(0u, fake::ArenaRefusals()) << "a purged entry was free, no block needed";
  EXPECT_EQ(nullptr, FindSubclassData(7));
  EXPECT_EQ(nullptr, FindSubclassData(70));
  // The second purged entry is still free; the one after that is not.
  EXPECT_NE(nullptr, AddLive(501));
  std::vector<SubclassData*> before = fake::ListedEntries();
  EXPECT_EQ(nullptr, AddLive(502));
  EXPECT_EQ(before, fake::ListedEntries());
  EXPECT_EQ(size_t(ENTRIES_PER_BLOCK), fake::Listed().size());
}

TEST_F(Registry, FreeSubclassPoolGivesBackEveryBlock) {
  FreeSubclassPool();
  EXPECT_EQ(0u, fake::ArenaFrees()) << "an empty registry has nothing to free";
  for (uint32_t v = 1; v <= 3 * ENTRIES_PER_BLOCK; ++v) ASSERT_NE(nullptr, AddLive(v));
  EXPECT_EQ(3u, fake::ArenaLive());
  FreeSubclassPool();
  EXPECT_EQ(0u, fake::ArenaLive());
  EXPECT_EQ(3u, fake::ArenaFrees());
  EXPECT_EQ("", fake::Fault());
  // The heads now name freed memory: start afresh before the checks.
  fake::Reset();
}

// ---- the bracket: copies out, changes under the lock ----

void SetState(SubclassData* e, void* state) { e->shareState = *static_cast<int32_t*>(state); }
void Hold(SubclassData* e, void*) { e->holding = 1; }
void Count(SubclassData*, void* calls) { ++*static_cast<int*>(calls); }

TEST_F(Registry, BracketOnAMissingWindowRunsNothingAndCopiesNothing) {
  ASSERT_NE(nullptr, AddLive(40));
  SubclassData copy;
  copy.window = 7;
  int calls = 0;
  EXPECT_FALSE(ReadSubclassData(41, &copy));
  EXPECT_FALSE(ChangeSubclassData(41, Count, &calls, &copy));
  EXPECT_EQ(0, calls);
  EXPECT_EQ(7u, copy.window) << "the copy was written for a window without an entry";
}

TEST_F(Registry, ChangeRunsOnceAndTheCopyShowsIt) {
  ASSERT_NE(nullptr, AddLive(40));
  int32_t notShared = 0;
  SubclassData copy;
  ASSERT_TRUE(ChangeSubclassData(40, SetState, &notShared, &copy));
  EXPECT_EQ(0, copy.shareState);
  EXPECT_EQ(40u, copy.window);
  SubclassData again;
  ASSERT_TRUE(ReadSubclassData(40, &again));
  EXPECT_EQ(0, again.shareState);
  // The lock is free again: a fake lock taken twice would be a fault.
  EXPECT_TRUE(ReadSubclassData(40, &again));
}

TEST_F(Registry, AddGivesANewWindowAFreshSharedEntry) {
  fake::SetLive(50, true);
  int calls = 0;
  SubclassData copy;
  ASSERT_TRUE(AddSubclassData(50, Count, &calls, &copy));
  EXPECT_EQ(1, calls);
  EXPECT_EQ(50u, copy.window);
  EXPECT_EQ(1, copy.shareState);
  EXPECT_EQ(0, copy.holding);
  EXPECT_EQ(0, copy.releasePending);
  EXPECT_EQ(nullptr, copy.oldProc);
  // A second add finds the same entry.
  ASSERT_TRUE(AddSubclassData(50, Count, &calls, nullptr));
  EXPECT_EQ(1u, fake::Listed().size());
}

// An entry that still counts a hold for the library is not recycled while
// its window is gone; TakeGoneHolds gives those holds up, and only those.
TEST_F(Registry, HoldingEntriesOutliveTheirWindowUntilTheHoldIsTaken) {
  for (uint32_t v : {60u, 61u, 62u}) ASSERT_NE(nullptr, AddLive(v));
  ASSERT_TRUE(ChangeSubclassData(60, Hold, nullptr, nullptr));
  ASSERT_TRUE(ChangeSubclassData(61, Hold, nullptr, nullptr));
  fake::SetLive(60, false);
  fake::SetLive(62, false);
  ASSERT_NE(nullptr, AddLive(63));
  std::vector<uint32_t> listed = fake::Listed();
  EXPECT_NE(listed.end(), std::find(listed.begin(), listed.end(), 60u)) << "a holding entry was recycled";
  EXPECT_EQ(listed.end(), std::find(listed.begin(), listed.end(), 62u));
  EXPECT_EQ(1, TakeGoneHolds());
  SubclassData live;
  ASSERT_TRUE(ReadSubclassData(61, &live));
  EXPECT_EQ(1, live.holding) << "a live window's hold was taken";
  EXPECT_EQ(0, TakeGoneHolds());
  ASSERT_NE(nullptr, AddLive(64));
  listed = fake::Listed();
  EXPECT_EQ(listed.end(), std::find(listed.begin(), listed.end(), 60u));
}

}  // namespace
