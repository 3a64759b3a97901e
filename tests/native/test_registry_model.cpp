// Seeded random programs of registry operations, each step compared with a
// plain model (registry_model.cpp). Bounded: a fixed set of seeds.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "registry_fake.h"
#include "registry_model.h"

namespace {

std::vector<uint8_t> RandomProgram(uint32_t seed, size_t maxOps) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(2 + 2 * (1 + rng() % maxOps));
  for (uint8_t& b : bytes) b = uint8_t(rng());
  return bytes;
}

TEST(RegistryModel, RandomProgramsMatchTheModel) {
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    std::vector<uint8_t> program = RandomProgram(seed, 600);
    ASSERT_EQ("", RunRegistryProgram(program.data(), program.size())) << "seed " << seed;
  }
}

// Mostly adds over the widest range of values: the pool has to grow past one
// block, and with a small arena it runs out.
TEST(RegistryModel, GrowingProgramsReachSeveralBlocksAndExhaustion) {
  struct Case {
    uint8_t arenaCode;
    size_t minAllocs;
    bool refusals;
  };
  const Case cases[] = {{7, 3, false}, {4, 2, true}, {1, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("arena code " + std::to_string(c.arenaCode));
    std::mt19937 rng(c.arenaCode);
    std::vector<uint8_t> program = {c.arenaCode, 3};
    for (int op = 0; op < 1400; ++op) {
      uint32_t kind = rng() % 16;
      uint8_t code = kind < 13 ? uint8_t(rng() % 3) : kind < 15 ? 3 : 4;  // add, destroy, lookup
      program.push_back(uint8_t(code | (rng() % 2) << 3));
      program.push_back(uint8_t(rng()));
    }
    ASSERT_EQ("", RunRegistryProgram(program.data(), program.size()));
    EXPECT_GE(fake::ArenaAllocs(), c.minAllocs);
    EXPECT_EQ(c.refusals, fake::ArenaRefusals() > 0);
  }
}

}  // namespace
