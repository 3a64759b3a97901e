// A test program whose cases run at several display scales. The scale is the
// prefix's LogPixels setting, which a program reads when it starts: the
// program sets it for each scale in turn, runs itself again with `--at DPI`
// (so that it, the target and the host all see that scale) and sets it back
// when done. Each case name ends in the scale it ran at.
#ifndef TOVANAHOOK_SCALES_H
#define TOVANAHOOK_SCALES_H

#include "testlib.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace scales {

// The scale this run of the program sees (its `--at` scale).
inline int dpi = 96;

// A length of 96 DPI at this scale, to the nearest pixel.
inline int S(int pixels) {
  long long p = static_cast<long long>(pixels) * dpi;
  return static_cast<int>(p >= 0 ? (p + 48) / 96 : -((-p + 48) / 96));
}
// The width of the button's lines: never thinner than a pixel.
inline int Line() { return S(1) < 1 ? 1 : S(1); }

struct Case {
  const char* name;
  void (*fn)();
};

const char kDesktop[] = "Control Panel\\Desktop";

inline bool ReadLogPixels(DWORD* value) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kDesktop, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = sizeof *value;
  bool ok = RegQueryValueExA(key, "LogPixels", NULL, &type, reinterpret_cast<BYTE*>(value), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD;
  RegCloseKey(key);
  return ok;
}

// A value of 0 removes the setting (the platform's default applies).
inline bool WriteLogPixels(DWORD value) {
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kDesktop, 0, NULL, 0, KEY_SET_VALUE, NULL, &key, NULL) != ERROR_SUCCESS)
    return false;
  LONG rc = value ? RegSetValueExA(key, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value)
                  : RegDeleteValueA(key, "LogPixels");
  RegCloseKey(key);
  return rc == ERROR_SUCCESS || (!value && rc == ERROR_FILE_NOT_FOUND);
}

// Runs this program at one scale; its cases print their own results.
// Bounded (boundSeconds), so that the setting is always set back.
inline bool RunAt(int dpi, int argc, char** argv, int boundSeconds) {
  char self[MAX_PATH];
  GetModuleFileNameA(NULL, self, sizeof self);
  std::string command = std::string("\"") + self + "\" --at " + std::to_string(dpi);
  for (int i = 1; i < argc; ++i) command += std::string(" \"") + argv[i] + "\"";
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE), err = GetStdHandle(STD_ERROR_HANDLE);
  SetHandleInformation(out, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  SetHandleInformation(err, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi = {};
  std::vector<char> line(command.begin(), command.end());
  line.push_back(0);
  if (!CreateProcessA(NULL, line.data(), NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi)) {
    testlib::Out("FAIL at_%d_dpi: CreateProcess error %lu\n", dpi, GetLastError());
    return false;
  }
  DWORD code = 1;
  if (WaitForSingleObject(pi.hProcess, static_cast<DWORD>(boundSeconds) * 1000) != WAIT_OBJECT_0) {
    TerminateProcess(pi.hProcess, 3);
    WaitForSingleObject(pi.hProcess, 5000);
    testlib::Out("FAIL at_%d_dpi: still running after %d s; stopped\n", dpi, boundSeconds);
  } else {
    GetExitCodeProcess(pi.hProcess, &code);
    if (code == 2 && argc > 1) code = 0;  // the filters select no case at this scale
    if (code > 1) testlib::Out("FAIL at_%d_dpi: exit code %lu\n", dpi, code);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code == 0;
}

// The program's main. Run with `--at DPI`, it checks that it sees that
// scale, sets `dpi` to it and runs the cases, each named after its scale;
// otherwise it runs itself at each of the scales in turn (each run bounded
// by boundSeconds) and puts the prefix's setting back.
template <size_t N>
int Main(int argc, char** argv, const Case (&cases)[N], std::initializer_list<int> dpis, int boundSeconds) {
  if (argc >= 3 && !strcmp(argv[1], "--at")) {
    dpi = atoi(argv[2]);
    HDC screen = GetDC(NULL);
    int seen = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(NULL, screen);
    if (seen != dpi) {
      testlib::Out("FAIL at_%d_dpi: the program sees %d DPI\n", dpi, seen);
      return 1;
    }
    static char names[N][96];
    for (size_t i = 0; i < N; ++i) {
      snprintf(names[i], sizeof names[i], "%s_at_%d_dpi", cases[i].name, dpi);
      testlib::Register(names[i], cases[i].fn);
    }
    argv[2] = argv[0];
    return testlib::RunAllTests(argc - 2, argv + 2);
  }
  DWORD original = 0;
  if (!ReadLogPixels(&original)) original = 0;
  bool ok = true;
  for (int at : dpis) {
    if (!WriteLogPixels(at)) {
      testlib::Out("FAIL at_%d_dpi: cannot set LogPixels\n", at);
      ok = false;
      continue;
    }
    ok = RunAt(at, argc, argv, boundSeconds) && ok;
  }
  if (!WriteLogPixels(original)) {
    testlib::Out("FAIL restore_the_scale: LogPixels stays changed\n");
    ok = false;
  }
  return ok ? 0 : 1;
}

}  // namespace scales

#endif
