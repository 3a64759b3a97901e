// Several threads of one process using the registry at once, as the target
// application's user-interface threads do. Each thread touches the fields of
// its own windows' entries only; the lists must stay sound throughout.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "registry_fake.h"

namespace {

const int THREADS = 8;

// Threads interleave in the list; every other thread uses values with the
// top bit set, so unsigned ordering is exercised across threads too.
uint32_t ValueOf(int thread, uint32_t k) { return (k << 4 | uint32_t(thread)) ^ (thread & 1 ? 0x80000000u : 0); }

struct Owned {
  SubclassData* entry;
  int32_t shareState;
};

// foreign: also look up values of the other threads, whose entries may be
// recycled while the lookup runs.
void Worker(int thread, int rounds, bool foreign, std::string* fault, std::map<uint32_t, Owned>* owned) {
  std::mt19937 rng(1234 + thread);
  auto fail = [&](const std::string& what) {
    if (fault->empty()) *fault = "thread " + std::to_string(thread) + ": " + what;
  };
  for (int r = 0; r < rounds && fault->empty(); ++r) {
    switch (rng() % 5) {
      case 0:
      case 1: {
        uint32_t w = ValueOf(thread, rng() % 96);
        if (owned->count(w)) break;
        fake::SetLive(w, true);
        SubclassData* e = FindOrAddSubclassData(w);
        if (!e) return fail("add returned none");
        if (e->window != w) return fail("add returned the entry of another window");
        int32_t state = int32_t(rng() & 1);
        e->shareState = state;
        (*owned)[w] = {e, state};
        break;
      }
      case 2: {
        if (owned->empty()) break;
        auto it = owned->begin();
        std::advance(it, rng() % owned->size());
        SubclassData* e = FindSubclassData(it->first);
        if (e != it->second.entry) return fail("lookup of a live window found another entry");
        if (e->shareState != it->second.shareState) return fail("a live window's shareState was overwritten");
        break;
      }
      case 3: {
        if (owned->empty()) break;
        auto it = owned->begin();
        std::advance(it, rng() % owned->size());
        fake::SetLive(it->first, false);
        owned->erase(it);
        break;
      }
      default:
        // Another thread's value: the walk runs, the entry is not ours to read.
        if (foreign) FindSubclassData(ValueOf(int(rng() % THREADS), rng() % 96));
        break;
    }
  }
}

void RunWorkers(bool foreign) {
  fake::Reset();
  std::string faults[THREADS];
  std::map<uint32_t, Owned> owned[THREADS];
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) threads.emplace_back(Worker, t, 3000, foreign, &faults[t], &owned[t]);
  for (std::thread& t : threads) t.join();

  for (const std::string& f : faults) EXPECT_EQ("", f);
  EXPECT_EQ("", fake::CheckInvariant());
  EXPECT_EQ("", fake::Fault());
  for (int t = 0; t < THREADS; ++t)
    for (const auto& kv : owned[t]) {
      EXPECT_EQ(kv.second.entry, FindSubclassData(kv.first));
      EXPECT_EQ(kv.second.shareState, kv.second.entry->shareState);
    }
  EXPECT_GE(fake::ArenaAllocs(), 2u) << "the run should have needed more than one block";
}

TEST(RegistryThreads, ConcurrentAddsLookupsAndDestroysKeepTheListsSound) { RunWorkers(false); }

// Lookups of values that other threads are adding and recycling: the
// comparison of the stopping entry must happen under the lock (a data race
// for the thread sanitizer otherwise).
TEST(RegistryThreads, LookupsOfOtherThreadsValuesWhileTheyRecycle) {
  RunWorkers(true);
}

// Threads that add the same values in different orders: each value gets one
// entry, whichever thread came first.
TEST(RegistryThreads, SameValuesFromSeveralThreadsShareOneEntry) {
  fake::Reset();
  const uint32_t VALUES = 200;
  for (uint32_t v = 0; v < VALUES; ++v) fake::SetLive(v * 7919u, true);
  std::vector<SubclassData*> seen[4];
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &seen] {
      seen[t].assign(VALUES, nullptr);
      std::vector<uint32_t> order(VALUES);
      for (uint32_t v = 0; v < VALUES; ++v) order[v] = v;
      std::shuffle(order.begin(), order.end(), std::mt19937(t));
      for (uint32_t v : order) seen[t][v] = FindOrAddSubclassData(v * 7919u);
    });
  for (std::thread& t : threads) t.join();

  EXPECT_EQ("", fake::CheckInvariant());
  EXPECT_EQ("", fake::Fault());
  EXPECT_EQ(size_t(VALUES), fake::Listed().size());
  for (uint32_t v = 0; v < VALUES; ++v) {
    ASSERT_NE(nullptr, seen[0][v]);
    for (int t = 1; t < 4; ++t) EXPECT_EQ(seen[0][v], seen[t][v]) << "value " << v * 7919u;
  }
}

}  // namespace
