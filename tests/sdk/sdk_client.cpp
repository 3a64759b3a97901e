// A C++ program built the way an SDK user builds one: only the installed
// header and import library (libtovanahook.dll.a, or libtovanahook64.dll.a
// for the 64-bit build of it), every export called by its declared name.
// Built and run by tests/sdk/run.sh from the installed package's bin
// folder, next to the installed DLL.
#include "testlib.h"
#include "tovanahook.h"

// The header declares every export dllimport, so the address of each, taken
// in C++ code, is the procedure in the DLL (sdk_host.c checks the same in C,
// for each way of linking). Taken in code: g++ has been seen to lay out an
// initialiser list of such addresses as constant data holding the import
// stubs' addresses instead (seen with GCC 12).
static FARPROC Bound(const void* address) { return reinterpret_cast<FARPROC>(const_cast<void*>(address)); }

TEST_CASE(every_export_binds_to_its_named_export) {
  HMODULE dll = GetModuleHandleA(TOVANA_LIBRARY_FILE);
  REQUIRE(dll != nullptr);
  char path[MAX_PATH], own[MAX_PATH];
  GetModuleFileNameA(dll, path, MAX_PATH);
  GetModuleFileNameA(nullptr, own, MAX_PATH);
  // The package's DLL, beside this program, and not some other copy.
  *strrchr(path, '\\') = 0;
  *strrchr(own, '\\') = 0;
  CHECK_STREQ(path, own);
  struct Row {
    const char* name;
    const void* address;
  } rows[10];
  rows[0] = {"TovanaGetButtonStateInfo", reinterpret_cast<const void*>(&TovanaGetButtonStateInfo)};
  rows[1] = {"TovanaSetGlobalScreenShareState", reinterpret_cast<const void*>(&TovanaSetGlobalScreenShareState)};
  rows[2] = {"TovanaSetHookHandle", reinterpret_cast<const void*>(&TovanaSetHookHandle)};
  rows[3] = {"TovanaSetHookHandleAndThread", reinterpret_cast<const void*>(&TovanaSetHookHandleAndThread)};
  rows[4] = {"TovanaSetHookWindow", reinterpret_cast<const void*>(&TovanaSetHookWindow)};
  rows[5] = {"TovanaSetMainWindow", reinterpret_cast<const void*>(&TovanaSetMainWindow)};
  rows[6] = {"TovanaUnHook", reinterpret_cast<const void*>(&TovanaUnHook)};
  rows[7] = {"TovanaUnHookWindow", reinterpret_cast<const void*>(&TovanaUnHookWindow)};
  rows[8] = {TOVANA_CAPTION_HOOK_EXPORT, reinterpret_cast<const void*>(&TovanaWindowCaptionHookProc)};
  rows[9] = {"TovanaWindowHookProc", reinterpret_cast<const void*>(&TovanaWindowHookProc)};
  for (const Row& r : rows) {
    testlib::SetContext("%s", r.name);
    FARPROC exported = GetProcAddress(dll, r.name);
    CHECK(exported != nullptr);
    CHECK_EQ(Bound(r.address), exported);
  }
}

static HWND MakeWindow() {
  WNDCLASSA c = {};
  c.lpfnWndProc = DefWindowProcA;
  c.hInstance = GetModuleHandleA(nullptr);
  c.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  c.lpszClassName = "TovanaSdkClient";
  RegisterClassA(&c);
  return CreateWindowExA(0, c.lpszClassName, "#sdk client", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                         c.hInstance, nullptr);
}

TEST_CASE(control_functions_answer_through_the_import_library) {
  HWND w = MakeWindow();
  REQUIRE(w != nullptr);
  CHECK_EQ(TovanaGetButtonStateInfo(), 0);
  CHECK_EQ(TovanaSetGlobalScreenShareState(TOVANA_SHARING_PAUSED), TOVANA_SHARING_PAUSED);
  CHECK_EQ(TovanaSetGlobalScreenShareState(TOVANA_SHARING_OFF), TOVANA_SHARING_OFF);
  CHECK_EQ(TovanaSetMainWindow(w), static_cast<HWND>(nullptr));
  CHECK_EQ(TovanaSetMainWindow(nullptr), w);
  HHOOK fake = reinterpret_cast<HHOOK>(0x1234);
  CHECK_EQ(TovanaSetHookHandle(fake), fake);
  CHECK_EQ(TovanaSetHookHandle(nullptr), static_cast<HHOOK>(nullptr));
  // A window that was never captured has no entry to record the hook in.
  CHECK_EQ(TovanaSetHookHandleAndThread(w, fake, GetCurrentThreadId()), static_cast<void*>(nullptr));
  TovanaSetHookHandle(nullptr);
  TovanaUnHook(w);
  // A handle that names no window: no hook, no request, answer 0.
  HWND gone = reinterpret_cast<HWND>(0x7FFF0);
  REQUIRE(!IsWindow(gone));
  CHECK_EQ(TovanaSetHookWindow(gone, FALSE), 0);
  CHECK_EQ(TovanaUnHookWindow(gone), 0);
  TovanaSetGlobalScreenShareState(TOVANA_SHARING_OFF);
}

TEST_CASE(hook_procedures_install_and_answer) {
  HMODULE dll = GetModuleHandleA(TOVANA_LIBRARY_FILE);
  HWND w = MakeWindow();
  REQUIRE(w != nullptr);
  CWPRETSTRUCT ret = {};
  ret.hwnd = w;
  ret.message = WM_USER + 100;
  CHECK_EQ(TovanaWindowCaptionHookProc(HC_ACTION, 0, reinterpret_cast<LPARAM>(&ret)), 0);
  MSG m = {};
  m.hwnd = w;
  m.message = WM_USER + 100;
  CHECK_EQ(TovanaWindowHookProc(HC_ACTION, PM_REMOVE, reinterpret_cast<LPARAM>(&m)), 0);
  CHECK_EQ(TovanaWindowHookProc(1, 0, 0), 0);

  DWORD thread = GetCurrentThreadId();
  HHOOK caption = SetWindowsHookExA(WH_CALLWNDPROCRET, TovanaWindowCaptionHookProc, dll, thread);
  HHOOK ime = SetWindowsHookExA(WH_GETMESSAGE, TovanaWindowHookProc, dll, thread);
  CHECK(caption != nullptr);
  CHECK(ime != nullptr);
  // Both run on this thread now: a sent message passes the caption hook, a
  // posted IME command the IME hook; neither may disturb the window.
  CHECK_EQ(SendMessageA(w, WM_USER + 100, 0, 0), 0);
  PostMessageA(w, TOVANA_IME_COMMAND_MESSAGE, TOVANA_IME_OFF, TOVANA_IME_COMMAND_MARKER);
  testlib::PumpPending();
  CHECK(IsWindow(w));
  if (caption) CHECK(UnhookWindowsHookEx(caption));
  if (ime) CHECK(UnhookWindowsHookEx(ime));
}

TESTLIB_MAIN
