// Window handles as 32-bit values (module/handles.h), in the bitness this
// program is built for: a value whose top bit is set comes back as the
// platform's own handle of it, sign-extended, through the conversion every
// part of the library uses, the registry entry's window among them.
//
// A real window with such a handle is made by recycling one handle slot:
// the platform numbers a slot's reuses in the handle's high word, so after
// 32768 of them the value's top bit is set. The program then checks that
// the library's conversions name that very window. In the 64-bit build a
// zero-extending conversion fails both cases.
#include "testlib.h"

#include "../../capture/registry.h"
#include "../../module/handles.h"

namespace {

const bool kWide = sizeof(void*) == 8;

// What the platform's handle of a 32-bit value is, spelled out.
HWND Expected(uint64_t wide, uint32_t narrow) {
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(kWide ? wide : narrow));
}

TEST_CASE(values_come_back_sign_extended) {
  const struct {
    const char* name;
    WindowValue value;
    HWND handle;
  } rows[] = {
      {"none", 0, Expected(0, 0)},
      {"a small handle", 0x00010064u, Expected(0x00010064ull, 0x00010064u)},
      {"the highest positive value", 0x7FFFFFFFu, Expected(0x7FFFFFFFull, 0x7FFFFFFFu)},
      {"the top bit alone", 0x80000000u, Expected(0xFFFFFFFF80000000ull, 0x80000000u)},
      {"the top bit with a slot", 0x80011234u, Expected(0xFFFFFFFF80011234ull, 0x80011234u)},
      {"all bits (HWND_TOPMOST)", 0xFFFFFFFFu, Expected(0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFu)},
  };
  for (const auto& row : rows) {
    testlib::SetContext("%s", row.name);
    CHECK(WindowFromValue(row.value) == row.handle);
    CHECK_EQ(HandleValue(row.handle), row.value);
    SubclassData entry = {};
    entry.window = row.value;
    CHECK(WindowOf(&entry) == row.handle);
  }
  testlib::SetContext("");
}

LRESULT CALLBACK Plain(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

// Wine's handle table hands the slot freed last to the next object of any
// kind, and counts the slot's reuses in the handle's high word: menus, which
// are cheaper to make than windows, bring that count past 0x7FFF, and the
// window made next takes the slot. (Elsewhere the loop gives up at its bound,
// which the caller reports.)
HWND WindowWithTopBit(const char* cls) {
  enum { MOST_TRIES = 100000 };
  for (int i = 0; i < MOST_TRIES; ++i) {
    HMENU menu = CreateMenu();
    if (!menu) return NULL;
    uint32_t reuses = HandleValue(reinterpret_cast<HWND>(menu)) >> 16;
    DestroyMenu(menu);
    if (reuses < 0x7FFF || reuses >= 0xFFFE) continue;
    HWND w = CreateWindowExA(0, cls, "", WS_POPUP, 0, 0, 1, 1, HWND_MESSAGE, NULL, GetModuleHandleA(NULL), NULL);
    if (!w) return NULL;
    if (HandleValue(w) & 0x80000000u) return w;
    DestroyWindow(w);
  }
  return NULL;
}

TEST_CASE(a_real_window_with_the_top_bit_set_is_named_by_its_value) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = Plain;
  wc.hInstance = GetModuleHandleA(NULL);
  wc.lpszClassName = "TovanaHandleTopBit";
  REQUIRE(RegisterClassA(&wc));
  HWND w = WindowWithTopBit(wc.lpszClassName);
  REQUIRE(w != NULL);
  WindowValue value = HandleValue(w);
  testlib::Out("  window %p, value 0x%08lx\n", static_cast<void*>(w), static_cast<unsigned long>(value));
  CHECK(WindowFromValue(value) == w);
  SubclassData entry = {};
  entry.window = value;
  CHECK(WindowOf(&entry) == w);
  // The registry's window test: its purge keeps the entry of a live window.
  // (Wine reads only the low 32 bits of a handle given to IsWindow, so a
  // zero-extended value passes here too; the entry's window above, compared
  // whole, does not.)
  CHECK(RegistryWindowExists(value));
  DestroyWindow(w);
  CHECK(!RegistryWindowExists(value));
}

}  // namespace

int main(int argc, char** argv) { return RunAllTests(argc, argv); }
