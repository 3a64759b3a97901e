// Runs the two fuzz entry points on a small fixed corpus and on a fixed set
// of seeded random inputs, so the checks run in every build, also without
// clang's fuzzer.
#include <gtest/gtest.h>

#include <random>
#include <string.h>
#include <vector>

#include "../../button/geometry.h"
#include "geometry_check.h"
#include "registry_model.h"

namespace {

struct GeometryInput {
  uint32_t style, exStyle;
  int32_t left, top, right, bottom;
  int32_t cxSize, cxFrame, cxDlgFrame, cyFrame, cyDlgFrame, cyCaption;
  int32_t width, height, margin;
  int32_t probe[4];
};
static_assert(sizeof(GeometryInput) == GEOMETRY_INPUT_BYTES, "one word per value");

// Values within the limit read back unchanged, so the bytes are the values.
std::vector<uint8_t> Bytes(const GeometryInput& in) {
  std::vector<uint8_t> out(sizeof in);
  memcpy(out.data(), &in, sizeof in);
  return out;
}

const int32_t L = GEOMETRY_LIMIT;
const uint32_t ALL = 0x00CF0000;

TEST(FuzzReplay, GeometryCorpus) {
  const struct {
    const char* name;
    GeometryInput in;
  } corpus[] = {
      {"worked example", {ALL, 0, 100, 50, 900, 650, 25, 4, 3, 4, 3, 26, 90, 18, 2, {729, 57, 799, 74}}},
      {"dialog frame with help", {0x00C80000, 0x400, 0, 0, 400, 300, 25, 4, 3, 6, 5, 26, 90, 18, 2, {0, 0, 300, 10}}},
      {"caption lower than the button", {ALL, 0, 100, 50, 900, 650, 25, 4, 3, 4, 3, 16, 90, 18, 2, {729, 53, 729, 54}}},
      {"no caption at all", {ALL, 0, 0, 0, 10, 10, 25, 4, 3, 4, 3, 0, 90, 18, 2, {0, 0, -1, -1}}},
      {"left of the primary screen", {ALL, 0, -800, -600, 0, 0, 25, 4, 3, 4, 3, 26, 90, 18, 2, {-101, -593, -171, -575}}},
      {"window narrower than the button", {ALL, 0, 0, 0, 50, 40, 25, 4, 3, 4, 3, 26, 90, 18, 2, {-60, 5, 0, 0}}},
      {"button narrower than the arrow zone", {ALL, 0, 0, 0, 400, 300, 25, 4, 3, 4, 3, 26, 10, 18, 2, {300, 10, 310, 10}}},
      {"empty and negative button", {ALL, 0, 0, 0, 400, 300, 25, 4, 3, 4, 3, 26, -5, -18, -2, {0, 0, 1, 1}}},
      {"inverted window", {ALL, 0, 900, 650, 100, 50, 25, 4, 3, 4, 3, 26, 90, 18, 2, {0, 0, 0, 0}}},
      {"every value at the upper limit", {0xFFFFFFFF, 0xFFFFFFFF, L, L, L, L, L, L, L, L, L, L, L, L, L, {L, L, L, L}}},
      {"every value at the lower limit", {0, 0, -L, -L, -L, -L, -L, -L, -L, -L, -L, -L, -L, -L, -L, {-L, -L, -L, -L}}},
      {"widest window, largest reserve", {ALL, 0, -L, -L, L, L, L, -L, -L, -L, -L, L, -L, L, -L, {-L, L, L, -L}}},
  };
  for (const auto& c : corpus) {
    std::vector<uint8_t> bytes = Bytes(c.in);
    EXPECT_EQ("", CheckGeometryInput(bytes.data(), bytes.size())) << c.name;
  }
  // Short, empty and over-long inputs are read with zeros or cut.
  const uint8_t few[] = {0xFF, 0x00, 0x12};
  EXPECT_EQ("", CheckGeometryInput(few, sizeof few));
  EXPECT_EQ("", CheckGeometryInput(nullptr, 0));
  std::vector<uint8_t> ones(200, 0xFF);
  EXPECT_EQ("", CheckGeometryInput(ones.data(), ones.size()));
}

TEST(FuzzReplay, GeometrySeededInputs) {
  std::mt19937 rng(2024);
  for (int n = 0; n < 3000; ++n) {
    std::vector<uint8_t> bytes(GEOMETRY_INPUT_BYTES);
    // Half of the inputs keep to screen-sized numbers, where the zones and
    // the low-caption cases actually get hit.
    if (n % 2) {
      for (uint8_t& b : bytes) b = uint8_t(rng());
    } else {
      GeometryInput in;
      in.style = rng();
      in.exStyle = rng();
      in.left = int32_t(rng() % 4000) - 2000;
      in.top = int32_t(rng() % 4000) - 2000;
      in.right = in.left + int32_t(rng() % 1200);
      in.bottom = in.top + int32_t(rng() % 1000);
      in.cxSize = int32_t(rng() % 40);
      in.cxFrame = int32_t(rng() % 10);
      in.cxDlgFrame = int32_t(rng() % 10);
      in.cyFrame = int32_t(rng() % 10);
      in.cyDlgFrame = int32_t(rng() % 10);
      in.cyCaption = int32_t(rng() % 40);
      in.width = int32_t(rng() % 200);
      in.height = int32_t(rng() % 30);
      in.margin = int32_t(rng() % 5);
      for (int32_t& p : in.probe) p = int32_t(rng() % 4000) - 2000;
      in.probe[0] = in.right - int32_t(rng() % 150);
      in.probe[1] = in.top + int32_t(rng() % 40);
      bytes = Bytes(in);
    }
    ASSERT_EQ("", CheckGeometryInput(bytes.data(), bytes.size())) << "input " << n;
  }
}

// One registry operation: the kind (0-2 add a live window, 3 destroy,
// 4 look up, 5 write the entry's fields, 6 add without creating, 7 revive)
// and the index of its handle value.
struct Op {
  uint8_t kind;
  uint16_t index;
};
std::vector<uint8_t> Program(uint8_t arena, uint8_t domain, std::initializer_list<Op> ops) {
  std::vector<uint8_t> out = {arena, domain};
  for (const Op& op : ops) {
    out.push_back(uint8_t(op.kind | (op.index >> 8) << 3));
    out.push_back(uint8_t(op.index));
  }
  return out;
}

// Value indices: 0 is 0, 1 0xFFFFFFFF, 2 0x80000000, 3 0x7FFFFFFF, 4 1,
// 5 16, 6 24, 7 32, above that values spread over the whole range.
TEST(FuzzReplay, RegistryCorpus) {
  const struct {
    const char* name;
    std::vector<uint8_t> program;
  } corpus[] = {
      {"empty program", {}},
      {"ordering", Program(1, 1, {{0, 5}, {0, 7}, {0, 6}, {4, 6}, {0, 2}, {0, 3}, {0, 1}, {0, 0}})},
      {"listed value added again", Program(1, 1, {{0, 5}, {5, 5}, {3, 5}, {0, 5}, {4, 5}})},
      {"one destroyed window recycled", Program(1, 1, {{0, 5}, {0, 6}, {0, 7}, {5, 6}, {3, 6}, {0, 9}})},
      {"several destroyed", Program(1, 1, {{0, 5}, {0, 6}, {0, 7}, {0, 8}, {3, 8}, {3, 5}, {3, 6}, {0, 4}, {0, 9}})},
      {"dead handle added, purged by the next add", Program(1, 1, {{6, 10}, {4, 10}, {0, 11}, {4, 10}})},
      {"no heap at all", Program(0, 1, {{0, 5}, {0, 6}, {4, 5}})},
      {"revived value", Program(1, 0, {{0, 1}, {3, 1}, {7, 1}, {0, 1}, {0, 2}, {4, 1}})},
  };
  for (const auto& c : corpus)
    EXPECT_EQ("", RunRegistryProgram(c.program.data(), c.program.size())) << c.name;

  // Past one block, then out of heap: 300 distinct live windows, arena of 2.
  std::vector<uint8_t> grow = {4, 3};
  for (uint16_t i = 0; i < 300; ++i) {
    grow.push_back(uint8_t(0 | (i >> 8) << 3));
    grow.push_back(uint8_t(i));
  }
  EXPECT_EQ("", RunRegistryProgram(grow.data(), grow.size())) << "growth to exhaustion";
}

}  // namespace
