// The subclass registry's two operations at 1, 10, 144 (one pool block) and
// 1000 windows, compiled from capture/registry.cpp itself. Built twice by
// bench/run.sh:
//  - natively, with a table lookup as the window test: the list logic alone;
//  - for Windows (run under Wine), with IsWindow on real windows: what a
//    target process pays, since every add first purges dead entries and so
//    tests every window in the list.
// Prints ROW lines like tovana-bench.exe.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "registry_list.h"
#include "rows.h"

static const char* platform;

#if defined(_WIN32)
static double NowUs() {
  static double perUs = 0;
  LARGE_INTEGER t;
  if (perUs == 0) {
    QueryPerformanceFrequency(&t);
    perUs = static_cast<double>(t.QuadPart) / 1e6;
  }
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / perUs;
}

static std::vector<uint32_t> MakeWindows(int n) {
  WNDCLASSA c = {};
  c.lpfnWndProc = DefWindowProcA;
  c.hInstance = GetModuleHandleA(nullptr);
  c.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  c.lpszClassName = "TovanaRegistryBench";
  RegisterClassA(&c);
  std::vector<uint32_t> handles;
  for (int i = 0; i < n; ++i) {
    HWND w = CreateWindowExA(0, c.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, c.hInstance, nullptr);
    handles.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w)));
  }
  return handles;
}

static void InitRegistry() {
  subclassRegistry.heap = GetProcessHeap();
  RegistryLockStart(&subclassRegistry.lock);
  platform = "Wine, IsWindow";
}
#else
#include <time.h>

static double NowUs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

// Handles as the platform hands them out: ascending, two apart.
enum { FIRST_HANDLE = 0x10020, MAX_WINDOWS = 4096 };
static bool alive[MAX_WINDOWS];

bool RegistryWindowExists(uint32_t window) {
  uint32_t i = (window - FIRST_HANDLE) / 2;
  return i < MAX_WINDOWS && alive[i];
}
void* RegistryAlloc(RegistryHeap, size_t size) { return malloc(size); }
void RegistryFree(RegistryHeap, void* block) { free(block); }
void RegistryEnter(RegistryLock* lock) { pthread_mutex_lock(lock); }
void RegistryLeave(RegistryLock* lock) { pthread_mutex_unlock(lock); }

static std::vector<uint32_t> MakeWindows(int n) {
  std::vector<uint32_t> handles;
  for (int i = 0; i < n; ++i) {
    alive[i] = true;
    handles.push_back(FIRST_HANDLE + 2 * i);
  }
  return handles;
}

static void InitRegistry() {
  pthread_mutex_init(&subclassRegistry.lock, nullptr);
  platform = "native, table lookup";
}
#endif

static void ResetRegistry() {
  FreeSubclassPool();
  subclassRegistry.entries = nullptr;
  subclassRegistry.freeEntries = nullptr;
  subclassRegistry.blocks = nullptr;
}

static double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

static volatile uintptr_t sink;

int main() {
  InitRegistry();
  std::vector<uint32_t> windows = MakeWindows(1000);
  // A fixed pseudo-random order of lookups, the same on both builds.
  std::vector<int> order(4096);
  uint32_t seed = 12345;
  for (int& i : order) {
    seed = seed * 1103515245u + 12345u;
    i = static_cast<int>((seed >> 8) % 1000);
  }
  const int sizes[] = {1, 10, 144, 1000};
  // The registry of one window is the reference of the larger ones.
  double addOne = 0, findOne = 0;
  for (int n : sizes) {
    // Adding: the mean cost per window of filling an empty registry to n, in
    // the order the windows were created.
    std::vector<double> adds;
    int fills = std::max(5, 20000 / n);
    if (n == 1000) fills = 7;
    for (int r = 0; r < fills; ++r) {
      ResetRegistry();
      double t0 = NowUs();
      for (int i = 0; i < n; ++i) sink = sink + reinterpret_cast<uintptr_t>(FindOrAddSubclassData(windows[i]));
      adds.push_back((NowUs() - t0) / n);
    }
    // Looking up: windows that are in the registry, in random order.
    std::vector<double> finds;
    const int lookups = 200000;
    for (int r = 0; r < 5; ++r) {
      double t0 = NowUs();
      for (int i = 0; i < lookups; ++i)
        sink = sink + reinterpret_cast<uintptr_t>(FindSubclassData(windows[order[i & 4095] % n]));
      finds.push_back((NowUs() - t0) / lookups);
    }
    char what[160];
    double add = Median(adds), find = Median(finds);
    if (n == 1) {
      addOne = add;
      findOne = find;
      snprintf(what, sizeof what, "registry add, mean per window, filling to 1 window (%s)", platform);
      Row(what, 0, add, "the reference of the rows below (includes the first pool block)");
      snprintf(what, sizeof what, "registry lookup among 1 window (%s)", platform);
      Row(what, 0, find, "the reference of the rows below");
      continue;
    }
    snprintf(what, sizeof what, "registry add, mean per window (%s): filling to 1 -> to %d windows", platform, n);
    Row(what, addOne, add, "each add first tests every listed window");
    snprintf(what, sizeof what, "registry lookup (%s): among 1 -> among %d windows", platform, n);
    Row(what, findOne, find, "random windows of the registry");
  }
  ResetRegistry();
  return 0;
}
