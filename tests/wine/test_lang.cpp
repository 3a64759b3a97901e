// The caption button under other interface languages and code pages.
//
// Under Wine a process takes its interface language (and the resource
// loader's choice) from the Unix LC_MESSAGES and its ANSI code page from
// LC_CTYPE, once, when it starts; a Windows child inherits its parent's Unix
// environment whatever Windows environment it is given. So each target here
// is started through the Unix `env`, which the platform runs as a Unix
// program (CreateProcess of a non-Windows file), with the locale of the row.
#include "target_queries.h"

#include <string>

namespace {

// One interface language on one code page.
struct LocaleRow {
  const char* name;
  const char* messages;  // LANG and LC_MESSAGES
  const char* ctype;     // LC_CTYPE
  UINT codePage;         // the ANSI code page that follows from it
};

// A sample target of its own locale, stopped when it goes out of scope.
struct LocaleTarget {
  HWND main = NULL;
  HANDLE process = NULL;
  DWORD pid = 0;

  bool Start(const LocaleRow& row, int bits, const char* title) {
    char folder[MAX_PATH], command[MAX_PATH + 600];
    ProgramFolder(folder, sizeof folder);
    snprintf(command, sizeof command,
             "/usr/bin/env -u LC_ALL -u LANGUAGE LANG=%s LC_MESSAGES=%s LC_CTYPE=%s wine \"%s%s\" --title \"%s\"",
             row.messages, row.messages, row.ctype, folder, TargetProgram(bits), title);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
      testlib::Out("  %s: CreateProcess error %lu\n", command, GetLastError());
      return false;
    }
    if (pi.hProcess) CloseHandle(pi.hProcess);
    if (pi.hThread) CloseHandle(pi.hThread);
    bool up = testlib::WaitFor(
        [&]() -> bool {
          main = FindWindowA(TARGET_MAIN_CLASS, title);
          return main && IsWindowVisible(main);
        },
        20000);
    if (!up) return false;
    GetWindowThreadProcessId(main, &pid);
    process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    return process != NULL && Alive(main);
  }
  ~LocaleTarget() {
    if (main && IsWindow(main)) PostMessageA(main, WM_CLOSE, 0, 0);
    if (process) {
      if (WaitForSingleObject(process, 2000) != WAIT_OBJECT_0) TerminateProcess(process, 1);
      WaitForSingleObject(process, 2000);
      CloseHandle(process);
    }
  }
};

const COLORREF kStopBorder = RGB(0xB1, 0x28, 0x03);

// The button's width as the screen shows it: its right edge is fixed by the
// window's rectangle and metrics; its bottom border row runs from the column
// after the left end's rounded corner to the one before the right end's.
int ShownWidth(HWND window) {
  ExpectedButton e;
  if (!ComputeExpectedButton(window, 100, &e)) return -1;
  int y = e.rect.bottom - 1, x = e.rect.right - 2;
  if (ScreenPixel(x, y) != kStopBorder) return -1;
  while (x > e.window.left && ScreenPixel(x - 1, y) == kStopBorder) --x;
  return e.rect.right - (x - 1);
}

const LocaleRow kRows[] = {
    {"en on 1252", "en_US.UTF-8", "en_US.UTF-8", 1252}, {"en on 932", "en_US.UTF-8", "ja_JP.UTF-8", 932},
    {"de on 1252", "de_DE.UTF-8", "de_DE.UTF-8", 1252}, {"de on 932", "de_DE.UTF-8", "ja_JP.UTF-8", 932},
    {"ja on 932", "ja_JP.UTF-8", "ja_JP.UTF-8", 932},   {"ja on 1252", "ja_JP.UTF-8", "en_US.UTF-8", 1252},
    {"zh-CN on 936", "zh_CN.UTF-8", "zh_CN.UTF-8", 936}, {"zh-CN on 1252", "zh_CN.UTF-8", "en_US.UTF-8", 1252},
};

}  // namespace

TEST_CASE(button_width_per_language_and_code_page) {
  TestHost host = {};
  REQUIRE(StartHost(&host));
  TovanaSetMainWindow(host.window);
  for (const LocaleRow& row : kRows) {
    testlib::SetContext("%s", row.name);
    LocaleTarget t;
    REQUIRE(t.Start(row, TargetBits(), "Tovana Lang"));
    REQUIRE(HookAndWait(t.main));
    int width = -1;
    WAIT_UNTIL((width = ShownWidth(t.main)) > 0, 3000);
    testlib::Out("  width %s: %d\n", row.name, width);
    CHECK(width > 0);
  }
  StopHost(&host);
}

TESTLIB_MAIN
