// The library in several processes at once: one shared block for all of
// them, the host's calls seen from another process, and the block starting
// again from the image values once every process has let the library go.
//
// This program is its own second process: `test_module.exe --child` reads one
// command a line on its standard input and answers one line on its standard
// output ("ok ..." or "err ..."). Neither instance links the library's import
// library: both load it by path and find the functions by name, so that
// FreeLibrary really unloads it. The shared block is read straight from the
// mapped image: the `.shared` section of the loaded module, seven words.
#include "host_fixture.h"
#include "pe_read.h"
#include "testlib.h"

#include <limits.h>

namespace {

// ---- the library, loaded on demand ------------------------------------------

struct Lib {
  HMODULE module;
  volatile DWORD* shared;  // the seven words of the mapped `.shared` section
  int(__cdecl* getButtonStateInfo)();
  int(__cdecl* setGlobalScreenShareState)(int);
  HHOOK(__cdecl* setHookHandle)(HHOOK);
  LRESULT(__cdecl* setHookWindow)(HWND, BOOL);
  HWND(__cdecl* setMainWindow)(HWND);
  LRESULT(__cdecl* unHookWindow)(HWND);
};

enum { HOOK_MESSAGE, MAIN_WINDOW, GLOBAL_STATE, CONTROL_MESSAGE, CURRENT_WINDOW, PREVIOUS_WINDOW, BUTTON_MARGIN,
       WORD_COUNT };
const char* const kWordNames[WORD_COUNT] = {"hookMessage",   "mainWindow",     "globalShareState", "controlMessage",
                                            "currentWindow", "previousWindow", "buttonMargin"};

volatile DWORD* SharedBlock(HMODULE module) {
  PeImage pe;
  if (!OpenMappedPe(&pe, module)) return NULL;
  const IMAGE_SECTION_HEADER* s = PeSection(&pe, ".shared");
  if (!s || s->Misc.VirtualSize < WORD_COUNT * sizeof(DWORD)) return NULL;
  return reinterpret_cast<volatile DWORD*>(const_cast<BYTE*>(PeSectionData(&pe, s, WORD_COUNT * sizeof(DWORD))));
}

template <typename F>
void Bind(HMODULE m, const char* name, F* f) {
  *f = reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(m, name)));
}

bool LoadLib(Lib* lib) {
  ZeroMemory(lib, sizeof *lib);
  char path[MAX_PATH];
  LibraryPath(path, sizeof path);
  lib->module = LoadLibraryA(path);
  if (!lib->module) return false;
  lib->shared = SharedBlock(lib->module);
  Bind(lib->module, "TovanaGetButtonStateInfo", &lib->getButtonStateInfo);
  Bind(lib->module, "TovanaSetGlobalScreenShareState", &lib->setGlobalScreenShareState);
  Bind(lib->module, "TovanaSetHookHandle", &lib->setHookHandle);
  Bind(lib->module, "TovanaSetHookWindow", &lib->setHookWindow);
  Bind(lib->module, "TovanaSetMainWindow", &lib->setMainWindow);
  Bind(lib->module, "TovanaUnHookWindow", &lib->unHookWindow);
  return lib->shared && lib->getButtonStateInfo && lib->setGlobalScreenShareState && lib->setHookHandle &&
         lib->setHookWindow && lib->setMainWindow && lib->unHookWindow;
}

// Whether the library is still mapped in this process after the release.
bool FreeLib(Lib* lib) {
  if (lib->module) FreeLibrary(lib->module);
  ZeroMemory(lib, sizeof *lib);
  char path[MAX_PATH];
  LibraryPath(path, sizeof path);
  return GetModuleHandleA(path) == NULL;
}

// ---- child mode -------------------------------------------------------------

bool ReadLine(HANDLE in, char* line, int size) {
  int n = 0;
  for (;;) {
    char c;
    DWORD got = 0;
    if (!ReadFile(in, &c, 1, &got, NULL) || got == 0) return false;
    if (c == '\n') break;
    if (c != '\r' && n < size - 1) line[n++] = c;
  }
  line[n] = 0;
  return true;
}

void Reply(HANDLE out, const char* fmt, ...) {
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(line, sizeof line - 1, fmt, ap);
  va_end(ap);
  if (n < 0) n = 0;
  if (n > (int)sizeof line - 2) n = (int)sizeof line - 2;
  line[n++] = '\n';
  DWORD written = 0;
  WriteFile(out, line, (DWORD)n, &written, NULL);
}

// Serves the parent until its end of the pipe closes.
int ChildMain() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE);
  Lib lib = {};
  char line[256];
  while (ReadLine(in, line, sizeof line)) {
    unsigned long value = 0;
    long signedValue = 0;
    bool loaded = lib.module != NULL;
    if (strcmp(line, "load") == 0) {
      if (loaded || LoadLib(&lib)) Reply(out, "ok");
      else Reply(out, "err load %lu", GetLastError());
    } else if (strcmp(line, "free") == 0) {
      Reply(out, "ok %d", FreeLib(&lib) ? 1 : 0);
    } else if (!loaded) {
      Reply(out, "err not loaded");
    } else if (strcmp(line, "words") == 0) {
      volatile DWORD* w = lib.shared;
      Reply(out, "ok %lx %lx %lx %lx %lx %lx %lx", w[0], w[1], w[2], w[3], w[4], w[5], w[6]);
    } else if (sscanf(line, "main %lx", &value) == 1) {
      Reply(out, "ok %lx", (unsigned long)(ULONG_PTR)lib.setMainWindow(reinterpret_cast<HWND>(value)));
    } else if (sscanf(line, "state %ld", &signedValue) == 1) {
      Reply(out, "ok %ld", (long)lib.setGlobalScreenShareState((int)signedValue));
    } else if (strcmp(line, "info") == 0) {
      Reply(out, "ok %d", lib.getButtonStateInfo());
    } else if (sscanf(line, "hookhandle %lx", &value) == 1) {
      Reply(out, "ok %lx", (unsigned long)(ULONG_PTR)lib.setHookHandle(reinterpret_cast<HHOOK>(value)));
    } else {
      Reply(out, "err unknown command");
    }
  }
  return 0;
}

// ---- the parent's side of a child -------------------------------------------

struct Child {
  PROCESS_INFORMATION process;
  HANDLE toChild, fromChild;
  char pending[4096];
  int used;
};

void Track(const PROCESS_INFORMATION& pi) {
  testlib::State& s = testlib::S();
  for (int i = 0; i < testlib::kMaxTracked; ++i)
    if (!s.tracked[i].hProcess) {
      s.tracked[i] = pi;
      return;
    }
}

bool StartChild(Child* c) {
  ZeroMemory(c, sizeof *c);
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
  HANDLE childIn = NULL, childOut = NULL;
  if (!CreatePipe(&childIn, &c->toChild, &inherit, 0)) return false;
  if (!CreatePipe(&c->fromChild, &childOut, &inherit, 0)) {
    CloseHandle(childIn);
    CloseHandle(c->toChild);
    return false;
  }
  SetHandleInformation(c->toChild, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(c->fromChild, HANDLE_FLAG_INHERIT, 0);
  char command[MAX_PATH + 32];
  command[0] = '"';
  GetModuleFileNameA(NULL, command + 1, MAX_PATH);
  lstrcatA(command, "\" --child");
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = childIn;
  si.hStdOutput = childOut;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  bool ok = CreateProcessA(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &si, &c->process) != 0;
  CloseHandle(childIn);
  CloseHandle(childOut);
  if (!ok) {
    testlib::Out("  CreateProcess(%s): error %lu\n", command, GetLastError());
    CloseHandle(c->toChild);
    CloseHandle(c->fromChild);
    ZeroMemory(c, sizeof *c);
    return false;
  }
  Track(c->process);
  return true;
}

// Sends one command and waits (bounded) for its answer line. True for "ok".
bool Ask(Child* c, const char* command, char* reply, int size) {
  reply[0] = 0;
  if (!c->toChild) return false;
  char line[256];
  int n = snprintf(line, sizeof line, "%s\n", command);
  DWORD written = 0;
  if (!WriteFile(c->toChild, line, (DWORD)n, &written, NULL)) return false;
  char* end = NULL;
  auto lineArrived = [&]() -> bool {
    DWORD avail = 0;
    if (PeekNamedPipe(c->fromChild, NULL, 0, NULL, &avail, NULL) && avail > 0) {
      DWORD room = (DWORD)(sizeof c->pending - 1 - c->used), got = 0;
      if (avail > room) avail = room;
      if (avail && ReadFile(c->fromChild, c->pending + c->used, avail, &got, NULL)) c->used += (int)got;
      c->pending[c->used] = 0;
    }
    end = strchr(c->pending, '\n');
    return end != NULL;
  };
  bool answered = testlib::WaitFor(lineArrived, 5000);
  if (!answered) {
    testlib::Out("  child: no answer to \"%s\"\n", command);
    return false;
  }
  int length = (int)(end - c->pending);
  lstrcpynA(reply, c->pending, length + 1 < size ? length + 1 : size);
  memmove(c->pending, end + 1, c->used - length - 1);
  c->used -= length + 1;
  c->pending[c->used] = 0;
  if (strncmp(reply, "ok", 2) != 0) testlib::Out("  child: \"%s\" -> \"%s\"\n", command, reply);
  return strncmp(reply, "ok", 2) == 0;
}

// The first value of an "ok VALUE" answer (hexadecimal unless `decimal`).
bool AskValue(Child* c, const char* command, DWORD* value, bool decimal = false) {
  char reply[512];
  if (!Ask(c, command, reply, sizeof reply)) return false;
  if (decimal) {
    long v = 0;
    if (sscanf(reply, "ok %ld", &v) != 1) return false;
    *value = (DWORD)v;
    return true;
  }
  unsigned long v = 0;
  if (sscanf(reply, "ok %lx", &v) != 1) return false;
  *value = (DWORD)v;
  return true;
}

bool AskWords(Child* c, DWORD* words) {
  char reply[512];
  if (!Ask(c, "words", reply, sizeof reply)) return false;
  unsigned long w[WORD_COUNT];
  if (sscanf(reply, "ok %lx %lx %lx %lx %lx %lx %lx", &w[0], &w[1], &w[2], &w[3], &w[4], &w[5], &w[6]) != 7)
    return false;
  for (int i = 0; i < WORD_COUNT; ++i) words[i] = (DWORD)w[i];
  return true;
}

// Closing its input ends the child; it is stopped if it does not end by itself.
void StopChild(Child* c) {
  if (c->toChild) CloseHandle(c->toChild);
  if (c->process.hProcess) WaitForSingleObject(c->process.hProcess, 5000);
  StopProcess(&c->process);
  if (c->fromChild) CloseHandle(c->fromChild);
  ZeroMemory(c, sizeof *c);
}

bool StartLoadedChild(Child* c) {
  char reply[256];
  return StartChild(c) && Ask(c, "load", reply, sizeof reply);
}

// ---- checks -------------------------------------------------------------------

void Snapshot(volatile DWORD* shared, DWORD* out) {
  for (int i = 0; i < WORD_COUNT; ++i) out[i] = shared[i];
}

bool SameWords(const DWORD* got, const DWORD* want, const char* who, const char* file, int line) {
  bool ok = true;
  for (int i = 0; i < WORD_COUNT; ++i) {
    if (got[i] == want[i]) continue;
    testlib::ReportFailure(file, line, "%s: %s is 0x%lx, want 0x%lx", who, kWordNames[i], got[i], want[i]);
    ok = false;
  }
  return ok;
}
#define CHECK_WORDS(got, want, who) SameWords((got), (want), (who), __FILE__, __LINE__)

// The block as the image holds it, once attach has registered "MSG_HOOK".
void ImageValues(DWORD* out) {
  const DWORD image[WORD_COUNT] = {RegisterWindowMessageA(TOVANA_HOOK_MESSAGE_NAME), 0, 1, 0, 0, 0, 2};
  memcpy(out, image, sizeof image);
}

// A message id that RegisterWindowMessageA never hands out (its ids are
// 0xC000 to 0xFFFF): found in the block, it can only be what was put there.
const DWORD kForeignHookMessage = 0x12345;

// Hooks a window of the target through the loaded library and waits until it
// is captured (the capture runs after the request has returned).
bool HookVia(Lib* lib, HWND window) {
  lib->setHookWindow(window, FALSE);
  return WAIT_UNTIL(IsCaptured(window), 5000);
}

bool UnhookVia(Lib* lib, HWND window) {
  lib->unHookWindow(window);
  return WAIT_UNTIL(!IsCaptured(window), 5000);
}

}  // namespace

// Every case below relies on FreeLibrary unloading the library; a program
// that imported it would hold it for its whole life.
TEST_CASE(this_program_does_not_import_the_library) {
  PeImage pe;
  REQUIRE(OpenMappedPe(&pe, GetModuleHandleA(NULL)));
  const char* names[64];
  int n = PeImportNames(&pe, names, 64);
  REQUIRE(n > 0);
  for (int i = 0; i < n; ++i) CHECK_MSG(lstrcmpiA(names[i], "tovanahook.dll") != 0, "imports %s", names[i]);
  char path[MAX_PATH];
  LibraryPath(path, sizeof path);
  CHECK(GetModuleHandleA(path) == NULL);
}

TEST_CASE(second_process_sees_the_same_block) {
  Lib lib;
  REQUIRE(LoadLib(&lib));
  DWORD image[WORD_COUNT], mine[WORD_COUNT], theirs[WORD_COUNT];
  ImageValues(image);
  CHECK(image[HOOK_MESSAGE] != 0);
  // Nothing else has the library: this process brought the block into being.
  Snapshot(lib.shared, mine);
  CHECK_WORDS(mine, image, "first process");
  Child child;
  if (CHECK(StartLoadedChild(&child)) && CHECK(AskWords(&child, theirs))) {
    CHECK_WORDS(theirs, image, "second process");
    // One block, not two equal ones: a store in one is the other's next read.
    lib.shared[MAIN_WINDOW] = 0x1234;
    CHECK(AskWords(&child, theirs));
    CHECK_EQ(theirs[MAIN_WINDOW], 0x1234u);
    lib.shared[MAIN_WINDOW] = 0;
  }
  StopChild(&child);
  CHECK(FreeLib(&lib));
}

TEST_CASE(main_window_previous_value_crosses_processes) {
  Lib lib;
  REQUIRE(LoadLib(&lib));
  Child child;
  REQUIRE(StartLoadedChild(&child));
  struct Step {
    bool inChild;
    DWORD window;
    DWORD previous;  // what the call must return
  };
  // The first call since the block came into being returns 0; every later
  // one the window of the call before, whichever process made it. 0 is a
  // window like any other.
  const Step steps[] = {
      {true, 0x10010, 0},       {false, 0x10020, 0x10010}, {true, 0x10030, 0x10020},
      {false, 0, 0x10030},      {true, 0x10040, 0},        {true, 0x10050, 0x10040},
      {false, 0xFFFFFFFF, 0x10050}, {true, 0, 0xFFFFFFFF},
  };
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    const Step& s = steps[i];
    testlib::SetContext("step %u: %s sets 0x%lx", (unsigned)i + 1, s.inChild ? "child" : "parent", s.window);
    DWORD previous = 0xBAD;
    if (s.inChild) {
      char command[64];
      snprintf(command, sizeof command, "main %lx", s.window);
      CHECK(AskValue(&child, command, &previous));
    } else {
      previous = (DWORD)(ULONG_PTR)lib.setMainWindow(reinterpret_cast<HWND>(s.window));
    }
    CHECK_EQ(previous, s.previous);
    CHECK_EQ(lib.shared[MAIN_WINDOW], s.window);
  }
  StopChild(&child);
  CHECK(FreeLib(&lib));
}

TEST_CASE(share_state_set_in_one_process_is_read_in_the_other) {
  Lib lib;
  REQUIRE(LoadLib(&lib));
  Child child;
  REQUIRE(StartLoadedChild(&child));
  // Any value is stored as given, not only the three states.
  const int values[] = {0, 2, 5, 1, -1, 3, INT_MAX, INT_MIN, 0, 1};
  for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
    int v = values[i];
    bool inChild = i % 2 == 1;
    testlib::SetContext("%s sets %d", inChild ? "child" : "parent", v);
    DWORD returned = 0xBAD, seen = 0xBAD;
    DWORD words[WORD_COUNT] = {};
    if (inChild) {
      char command[64];
      snprintf(command, sizeof command, "state %d", v);
      CHECK(AskValue(&child, command, &returned, true));
      seen = lib.shared[GLOBAL_STATE];
    } else {
      returned = (DWORD)lib.setGlobalScreenShareState(v);
      if (CHECK(AskWords(&child, words))) seen = words[GLOBAL_STATE];
    }
    CHECK_EQ((int)returned, v);
    CHECK_EQ((int)seen, v);
    // No state changes what the button state query answers, in either process.
    CHECK_EQ(lib.getButtonStateInfo(), 0);
    DWORD info = 0xBAD;
    CHECK(AskValue(&child, "info", &info, true));
    CHECK_EQ(info, 0u);
  }
  StopChild(&child);
  CHECK(FreeLib(&lib));
}

TEST_CASE(attach_registers_the_hook_message_only_while_it_is_zero) {
  Lib lib;
  REQUIRE(LoadLib(&lib));
  DWORD id = RegisterWindowMessageA(TOVANA_HOOK_MESSAGE_NAME);
  REQUIRE(id != 0);
  CHECK_EQ(lib.shared[HOOK_MESSAGE], id);
  DWORD words[WORD_COUNT];

  // Set: a process that attaches later leaves it as it is.
  lib.shared[HOOK_MESSAGE] = kForeignHookMessage;
  Child keeps;
  if (CHECK(StartLoadedChild(&keeps)) && CHECK(AskWords(&keeps, words)))
    CHECK_EQ(words[HOOK_MESSAGE], kForeignHookMessage);
  CHECK_EQ(lib.shared[HOOK_MESSAGE], kForeignHookMessage);
  StopChild(&keeps);

  // Still 0 (an earlier registration failed): the next attach registers it.
  lib.shared[HOOK_MESSAGE] = 0;
  Child registers;
  if (CHECK(StartLoadedChild(&registers)) && CHECK(AskWords(&registers, words))) CHECK_EQ(words[HOOK_MESSAGE], id);
  CHECK_EQ(lib.shared[HOOK_MESSAGE], id);
  StopChild(&registers);

  lib.shared[HOOK_MESSAGE] = id;
  CHECK(FreeLib(&lib));
}

TEST_CASE(hook_handle_is_returned_and_stays_out_of_the_block) {
  Lib lib;
  REQUIRE(LoadLib(&lib));
  Child child;
  REQUIRE(StartLoadedChild(&child));
  const DWORD hooks[] = {0x00ABC123, 0, 1, 0xDEADBEEF, 0xFFFFFFFF, 0};
  for (DWORD hook : hooks) {
    testlib::SetContext("hook 0x%lx", hook);
    DWORD before[WORD_COUNT], after[WORD_COUNT], theirs[WORD_COUNT];
    Snapshot(lib.shared, before);
    CHECK_EQ((DWORD)(ULONG_PTR)lib.setHookHandle(reinterpret_cast<HHOOK>(hook)), hook);
    char command[64];
    snprintf(command, sizeof command, "hookhandle %lx", hook);
    DWORD returned = 0xBAD;
    CHECK(AskValue(&child, command, &returned));
    CHECK_EQ(returned, hook);
    // The handle is each process's own: neither call touched the block.
    Snapshot(lib.shared, after);
    CHECK_WORDS(after, before, "parent");
    if (CHECK(AskWords(&child, theirs))) CHECK_WORDS(theirs, before, "child");
  }
  StopChild(&child);
  CHECK(FreeLib(&lib));
}

// currentWindow and previousWindow are written in the target's process and
// read everywhere else. One hook on the target's thread: with two, every
// message would be captured twice and both fields would name the same window.
TEST_CASE(subclassing_in_a_target_moves_current_and_previous_window) {
  Lib lib;
  REQUIRE(LoadLib(&lib));
  TestTarget target;
  REQUIRE(StartTarget(&target, "--all"));
  HWND dialog = NULL;
  WAIT_UNTIL((dialog = FindProcessWindow(target.process.dwProcessId, "Tovana Dialog")) != NULL, 5000);
  REQUIRE(dialog);
  const DWORD main = (DWORD)(ULONG_PTR)target.main, second = (DWORD)(ULONG_PTR)dialog;
  CHECK_EQ(lib.shared[CURRENT_WINDOW], 0u);
  CHECK_EQ(lib.shared[PREVIOUS_WINDOW], 0u);

  REQUIRE(HookVia(&lib, target.main));
  CHECK_EQ(lib.shared[CURRENT_WINDOW], main);
  CHECK_EQ(lib.shared[PREVIOUS_WINDOW], 0u);
  // WM_CANCELMODE captures any window of a hooked thread.
  SendBounded(dialog, WM_CANCELMODE, 0, 0);
  REQUIRE(WAIT_UNTIL(IsCaptured(dialog), 5000));
  CHECK_EQ(lib.shared[CURRENT_WINDOW], second);
  CHECK_EQ(lib.shared[PREVIOUS_WINDOW], main);

  // A third process sees the target's stores too.
  Child child;
  DWORD theirs[WORD_COUNT];
  if (CHECK(StartLoadedChild(&child)) && CHECK(AskWords(&child, theirs))) {
    CHECK_EQ(theirs[CURRENT_WINDOW], second);
    CHECK_EQ(theirs[PREVIOUS_WINDOW], main);
  }
  StopChild(&child);

  // The request's own WM_CANCELMODE makes the main window current once more;
  // releasing it clears neither field.
  CHECK(UnhookVia(&lib, target.main));
  CHECK_EQ(lib.shared[CURRENT_WINDOW], main);
  CHECK_EQ(lib.shared[PREVIOUS_WINDOW], second);
  StopTarget(&target);
  CHECK(FreeLib(&lib));
}

TEST_CASE(block_outlives_a_process_that_unloads) {
  Lib lib;
  REQUIRE(LoadLib(&lib));
  lib.setMainWindow(reinterpret_cast<HWND>(0x10080));
  Child child;
  REQUIRE(StartLoadedChild(&child));
  DWORD returned = 0, gone = 0;
  CHECK(AskValue(&child, "state 2", &returned, true));
  CHECK(AskValue(&child, "free", &gone, true));
  CHECK_EQ(gone, 1u);
  CHECK_EQ(lib.shared[MAIN_WINDOW], 0x10080u);
  CHECK_EQ(lib.shared[GLOBAL_STATE], 2u);

  // Loading again while this process holds the block: the same block.
  char reply[64];
  DWORD mine[WORD_COUNT], theirs[WORD_COUNT];
  CHECK(Ask(&child, "load", reply, sizeof reply));
  Snapshot(lib.shared, mine);
  if (CHECK(AskWords(&child, theirs))) CHECK_WORDS(theirs, mine, "child after its reload");

  // And the other way round: this process lets go, the child keeps it.
  CHECK(FreeLib(&lib));
  if (CHECK(AskWords(&child, theirs))) CHECK_WORDS(theirs, mine, "child after the parent's release");
  StopChild(&child);
}

TEST_CASE(last_unload_brings_back_the_image_values) {
  DWORD image[WORD_COUNT], words[WORD_COUNT];
  ImageValues(image);

  // Every field away from its image value: four through the library's own
  // paths (a capture in a target moves the two window fields), the three
  // that nothing writes by hand.
  Lib lib;
  REQUIRE(LoadLib(&lib));
  TestTarget target;
  REQUIRE(StartTarget(&target, "--all"));
  HWND dialog = NULL;
  WAIT_UNTIL((dialog = FindProcessWindow(target.process.dwProcessId, "Tovana Dialog")) != NULL, 5000);
  REQUIRE(dialog);
  REQUIRE(HookVia(&lib, target.main));
  SendBounded(dialog, WM_CANCELMODE, 0, 0);
  REQUIRE(WAIT_UNTIL(IsCaptured(dialog), 5000));
  lib.setMainWindow(reinterpret_cast<HWND>(0x10090));
  lib.setGlobalScreenShareState(7);
  CHECK(UnhookVia(&lib, target.main));
  StopTarget(&target);  // the target's copy goes with its process
  lib.shared[HOOK_MESSAGE] = kForeignHookMessage;
  lib.shared[CONTROL_MESSAGE] = 0x77;
  lib.shared[BUTTON_MARGIN] = 9;
  DWORD dirty[WORD_COUNT];
  Snapshot(lib.shared, dirty);
  for (int i = 0; i < WORD_COUNT; ++i) CHECK_MSG(dirty[i] != image[i], "%s still 0x%lx", kWordNames[i], dirty[i]);
  {
    Child child;
    if (CHECK(StartLoadedChild(&child)) && CHECK(AskWords(&child, words))) CHECK_WORDS(words, dirty, "child");
    StopChild(&child);
  }
  REQUIRE(FreeLib(&lib));

  // This process alone loads it again.
  REQUIRE(LoadLib(&lib));
  Snapshot(lib.shared, words);
  CHECK_WORDS(words, image, "reload in the same process");
  CHECK_EQ((DWORD)(ULONG_PTR)lib.setMainWindow(reinterpret_cast<HWND>(0x100A0)), 0u);
  lib.setGlobalScreenShareState(0);
  REQUIRE(FreeLib(&lib));

  // A fresh process loads it first; this one joins.
  Child child;
  REQUIRE(StartLoadedChild(&child));
  if (CHECK(AskWords(&child, words))) CHECK_WORDS(words, image, "fresh process");
  DWORD previous = 0xBAD;
  CHECK(AskValue(&child, "main 100b0", &previous));
  CHECK_EQ(previous, 0u);
  REQUIRE(LoadLib(&lib));
  CHECK_EQ(lib.shared[MAIN_WINDOW], 0x100B0u);
  CHECK_EQ(lib.shared[GLOBAL_STATE], 1u);
  CHECK(FreeLib(&lib));
  StopChild(&child);
}

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "--child") == 0) return ChildMain();
  return RunAllTests(argc, argv);
}
