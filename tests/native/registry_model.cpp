#include "registry_model.h"

#include <stdio.h>
#include <string.h>

#include <functional>
#include <map>
#include <unordered_map>
#include <vector>

#include "registry_fake.h"

namespace {

const size_t ARENA_LIMITS[8] = {0, 1, 1, 1, 2, 2, 2, 3};
const uint32_t DOMAINS[4] = {6, 40, 200, 400};
const size_t MAX_OPS = 4096;

// A few values that matter for unsigned ordering first, then values spread
// over the whole 32-bit range (an odd multiplier is a bijection mod 2^32).
uint32_t ValueAt(uint32_t index) {
  static const uint32_t edges[] = {0, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 1, 16, 24, 32};
  if (index < sizeof edges / sizeof edges[0]) return edges[index];
  return index * 0x9E3779B1u + 0x10000u;
}

void* Tag(size_t step, int field) { return reinterpret_cast<void*>(static_cast<uintptr_t>(step * 8 + field + 1)); }

void* FillPointer() {
  void* p;
  memset(&p, fake::ARENA_FILL, sizeof p);
  return p;
}

struct Fields {
  void* oldProc;
  int32_t shareState;
  void* hook;
  void* callProc;
  void* setLong;
};

struct Model {
  std::map<uint32_t, SubclassData*, std::greater<uint32_t>> listed;
  std::vector<SubclassData*> freeStack;  // back() is the head
  std::unordered_map<const SubclassData*, Fields> fields;
  size_t limit = 0;
};

std::string Hex(uint32_t v) {
  char text[16];
  snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

std::string FieldsDiffer(const SubclassData* e, const Fields& f) {
  if (e->oldProc != f.oldProc) return "oldProc changed";
  if (e->shareState != f.shareState) return "shareState " + std::to_string(e->shareState) + ", model " + std::to_string(f.shareState);
  if (e->hook != f.hook) return "hook changed";
  if (e->callProc != f.callProc) return "callProc changed";
  if (e->setLong != f.setLong) return "setLong changed";
  return "";
}

std::string CompareLists(const Model& m) {
  std::vector<SubclassData*> listed = fake::ListedEntries();
  if (listed.size() != m.listed.size())
    return "list holds " + std::to_string(listed.size()) + " entries, model " + std::to_string(m.listed.size());
  size_t i = 0;
  for (const auto& kv : m.listed) {
    if (listed[i] != kv.second || listed[i]->window != kv.first)
      return "list position " + std::to_string(i) + " differs from the model (model " + Hex(kv.first) + ")";
    ++i;
  }
  std::vector<SubclassData*> free = fake::FreeEntries();
  if (free.size() != m.freeStack.size())
    return "free list holds " + std::to_string(free.size()) + " entries, model " + std::to_string(m.freeStack.size());
  for (size_t k = 0; k < free.size(); ++k)
    if (free[k] != m.freeStack[m.freeStack.size() - 1 - k])
      return "free list position " + std::to_string(k) + " differs from the model";
  return "";
}

std::string Add(Model& m, uint32_t w) {
  size_t calls0 = fake::PredicateCalls(), allocs0 = fake::ArenaAllocs(), arenaLive0 = fake::ArenaLive();
  auto found = m.listed.find(w);
  if (found != m.listed.end()) {
    SubclassData* got = FindOrAddSubclassData(w);
    if (got != found->second) return "an add of a listed value returned another entry";
    if (fake::PredicateCalls() != calls0) return "an add of a listed value ran a purge";
    if (fake::ArenaAllocs() != allocs0) return "an add of a listed value allocated";
    return FieldsDiffer(got, m.fields[got]);
  }
  size_t listedBefore = m.listed.size();
  for (auto it = m.listed.begin(); it != m.listed.end();) {
    if (fake::IsLive(it->first)) {
      ++it;
    } else {
      m.freeStack.push_back(it->second);
      it = m.listed.erase(it);
    }
  }
  SubclassData* got = FindOrAddSubclassData(w);
  if (fake::PredicateCalls() - calls0 != listedBefore)
    return "purge made " + std::to_string(fake::PredicateCalls() - calls0) + " window tests for " +
           std::to_string(listedBefore) + " listed";
  if (m.freeStack.empty()) {
    if (arenaLive0 >= m.limit) {
      if (got) return "an add succeeded with the arena full and nothing purged";
      if (fake::ArenaAllocs() != allocs0) return "arena full, yet an allocation succeeded";
      return "";
    }
    if (fake::ArenaAllocs() != allocs0 + 1) return "empty free list, yet no block was allocated";
    SubclassBlock* block = subclassRegistry.blocks;
    if (!block) return "a block was allocated but is not at the head of the chain";
    for (SubclassData& e : block->entries) {
      m.freeStack.push_back(&e);
      m.fields[&e] = Fields{nullptr, 0, nullptr, FillPointer(), FillPointer()};
    }
  } else if (fake::ArenaAllocs() != allocs0) {
    return "allocated a block although entries were free";
  }
  SubclassData* expected = m.freeStack.back();
  m.freeStack.pop_back();
  if (got != expected) return got ? "handed out another entry than the head of the free list" : "add returned none";
  Fields& f = m.fields[got];
  f.oldProc = nullptr;
  f.shareState = 1;
  f.hook = nullptr;
  m.listed[w] = got;
  if (got->window != w) return "new entry has window " + Hex(got->window);
  return FieldsDiffer(got, f);
}

}  // namespace

std::string RunRegistryProgram(const uint8_t* data, size_t size) {
  fake::Reset(size > 0 ? ARENA_LIMITS[data[0] % 8] : 1);
  Model m;
  m.limit = size > 0 ? ARENA_LIMITS[data[0] % 8] : 1;
  uint32_t domain = size > 1 ? DOMAINS[data[1] % 4] : DOMAINS[0];

  size_t ops = size > 2 ? (size - 2) / 2 : 0;
  if (ops > MAX_OPS) ops = MAX_OPS;
  for (size_t step = 0; step < ops; ++step) {
    // The operation byte's upper five bits widen the argument to 13 bits.
    uint8_t code = data[2 + 2 * step];
    uint8_t op = code % 8;
    uint8_t arg = data[3 + 2 * step];
    uint32_t w = ValueAt((uint32_t(code >> 3) << 8 | arg) % domain);
    std::string what;
    const char* name = "";
    switch (op) {
      case 0:
      case 1:
      case 2:
        name = "add live";
        fake::SetLive(w, true);
        what = Add(m, w);
        break;
      case 3:
        name = "destroy";
        fake::SetLive(w, false);
        break;
      case 4: {
        name = "lookup";
        size_t calls0 = fake::PredicateCalls();
        SubclassData* got = FindSubclassData(w);
        auto it = m.listed.find(w);
        SubclassData* expected = it == m.listed.end() ? nullptr : it->second;
        if (got != expected) what = got ? "lookup found an entry the model lacks" : "lookup missed a listed entry";
        else if (fake::PredicateCalls() != calls0) what = "lookup ran the window test";
        else if (got) what = FieldsDiffer(got, m.fields[got]);
        break;
      }
      case 5: {
        name = "write fields";
        auto it = m.listed.find(w);
        if (it == m.listed.end()) break;
        SubclassData* e = it->second;
        Fields f{Tag(step, 0), int32_t(arg & 1), Tag(step, 1), Tag(step, 2), Tag(step, 3)};
        e->oldProc = f.oldProc;
        e->shareState = f.shareState;
        e->hook = f.hook;
        e->callProc = f.callProc;
        e->setLong = f.setLong;
        m.fields[e] = f;
        break;
      }
      case 6:
        name = "add as it is";
        what = Add(m, w);
        break;
      default:
        name = "revive";
        fake::SetLive(w, true);
        break;
    }
    if (what.empty()) what = CompareLists(m);
    if (what.empty()) what = fake::CheckInvariant();
    if (what.empty()) what = fake::Fault();
    if (!what.empty()) return "step " + std::to_string(step) + " (" + name + " " + Hex(w) + "): " + what;
  }

  size_t allocs = fake::ArenaAllocs();
  FreeSubclassPool();
  if (fake::ArenaLive() != 0) return "FreeSubclassPool left " + std::to_string(fake::ArenaLive()) + " blocks";
  if (fake::ArenaFrees() != allocs) return "FreeSubclassPool freed a different number of blocks than were allocated";
  return fake::Fault();
}
