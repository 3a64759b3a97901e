// Header-only check library for the Windows test programs run under Wine.
//
// Built with the win32 thread model of mingw-w64 (no std::thread, no
// std::mutex), without exceptions and without virtual functions, so that a
// test program depends on nothing the DLL under test does not also use.
//
// Output protocol read by tests/wine/runner.sh: one line per case,
//   PASS <name>
//   FAIL <name>: <file>:<line>: <message>
// and exit code 0 only when every selected case passed. Lines starting with
// two spaces are diagnostics.
//
// Each case runs with a watchdog (env TESTLIB_CASE_TIMEOUT, seconds, default
// 60, 0 = off): a case that hangs is reported by name instead of only as a
// killed program. When a case ends, the top-level windows of the test thread
// and every process started with StartProcess are closed, so cases do not
// see each other's leftovers.
#ifndef TOVANAHOOK_TESTLIB_H
#define TOVANAHOOK_TESTLIB_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <type_traits>
#include <vector>

namespace testlib {

typedef void (*CaseFn)();

struct Case {
    const char* name;
    CaseFn fn;
};

enum { kMaxCases = 512, kMaxTracked = 32, kMaxWindows = 256 };

struct State {
    Case cases[kMaxCases];
    int caseCount;
    const char* current;       // name of the running case, NULL between cases
    int failures;              // failed checks in the running case
    char firstFailure[1024];
    char context[256];
    volatile LONG lock;
    volatile LONG caseStartTick;
    volatile LONG caseActive;
    DWORD caseTimeoutMs;
    PROCESS_INFORMATION tracked[kMaxTracked];
};

inline State& S() {
    static State state;
    return state;
}

// Written with WriteFile so that the watchdog and the crash filter can print
// while the main thread is stuck, possibly inside the C runtime's stream lock.
inline void Out(const char* fmt, ...) {
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    if (n >= (int)sizeof buf) n = (int)sizeof buf - 1;
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), buf, (DWORD)n, &written, NULL);
}

inline int Register(const char* name, CaseFn fn) {
    State& s = S();
    if (s.caseCount >= kMaxCases) {
        Out("FAIL %s: testlib: more than %d cases\n", name, (int)kMaxCases);
        ExitProcess(2);
    }
    s.cases[s.caseCount].name = name;
    s.cases[s.caseCount].fn = fn;
    return ++s.caseCount;
}

// Prefixes every later failure message of the running case, e.g. the row of
// a table being checked. Cleared when the case ends.
inline void SetContext(const char* fmt, ...) {
    State& s = S();
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(s.context, sizeof s.context, fmt, ap);
    va_end(ap);
}

// Checks may fail on helper threads too; a spin lock needs no set-up before
// static initialisers run.
inline void Lock() {
    while (InterlockedCompareExchange(&S().lock, 1, 0) != 0) Sleep(0);
}
inline void Unlock() { InterlockedExchange(&S().lock, 0); }

inline void ReportFailure(const char* file, int line, const char* fmt, ...) {
    State& s = S();
    char msg[900];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    const char* base = file;
    for (const char* p = file; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    char full[1024];
    if (s.context[0])
        snprintf(full, sizeof full, "%s:%d: [%s] %s", base, line, s.context, msg);
    else
        snprintf(full, sizeof full, "%s:%d: %s", base, line, msg);
    // A message may quote other output: its later lines are indented so that
    // none of them starts with PASS or FAIL for the runner.
    char shown[2048];
    size_t o = 0;
    for (const char* p = full; *p && o + 6 < sizeof shown; ++p) {
        if (*p == '\r') continue;
        shown[o++] = *p;
        if (*p == '\n') {
            for (int k = 0; k < 4; ++k) shown[o++] = ' ';
        }
    }
    shown[o] = 0;
    Lock();
    // Printed at once, so a case that hangs after a failed check still shows it.
    Out("  %s\n", shown);
    if (s.failures++ == 0) {
        lstrcpynA(s.firstFailure, full, sizeof s.firstFailure);
        // The FAIL line is one line: the message up to its first line break.
        for (char* p = s.firstFailure; *p; ++p) {
            if (*p == '\n' || *p == '\r') {
                lstrcpynA(p, " ...", (int)(sizeof s.firstFailure - (p - s.firstFailure)));
                break;
            }
        }
    }
    Unlock();
}

// Values are formatted by hand: which printf flavour mingw links decides
// whether %lld works, and hex next to decimal is what window styles,
// COLORREFs and handles need.
inline void FormatUnsigned(char* out, size_t size, unsigned long long v) {
    char rev[24];
    int n = 0;
    do { rev[n++] = (char)('0' + v % 10); v /= 10; } while (v);
    size_t i = 0;
    while (n > 0 && i + 1 < size) out[i++] = rev[--n];
    out[i] = 0;
}

template <class T>
inline void FormatValue(char* out, size_t size, const T& v) {
    typedef typename std::decay<T>::type D;
    if constexpr (std::is_same<D, bool>::value) {
        snprintf(out, size, "%s", v ? "true" : "false");
    } else if constexpr (std::is_pointer<D>::value || std::is_null_pointer<D>::value) {
        snprintf(out, size, "%p", (const void*)v);
    } else if constexpr (std::is_enum<D>::value) {
        FormatValue(out, size, static_cast<typename std::underlying_type<D>::type>(v));
    } else if constexpr (std::is_integral<D>::value) {
        typedef typename std::make_unsigned<D>::type U;
        unsigned long long bits = (unsigned long long)(U)v;
        bool negative = std::is_signed<D>::value && v < 0;
        char dec[32];
        unsigned long long mag = negative ? (0ull - (unsigned long long)(long long)v)
                                          : (unsigned long long)v;
        FormatUnsigned(dec, sizeof dec, mag);
        char hex[24];
        int n = 0;
        char tmp[20];
        do { tmp[n++] = "0123456789abcdef"[bits & 15]; bits >>= 4; } while (bits);
        for (int j = 0; j < n; ++j) hex[j] = tmp[n - 1 - j];
        hex[n] = 0;
        snprintf(out, size, "%s%s (0x%s)", negative ? "-" : "", dec, hex);
    } else if constexpr (std::is_floating_point<D>::value) {
        snprintf(out, size, "%g", (double)v);
    } else {
        snprintf(out, size, "<%u-byte value>", (unsigned)sizeof(D));
    }
}

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
// Plain C++ comparison on purpose: Win32 mixes LONG and DWORD for the same
// bit patterns (styles, COLORREFs), and those compare equal as in the code
// under test.
template <class A, class B>
inline bool Equal(const A& a, const B& b) {
    return a == b;
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

template <class A, class B>
inline bool CheckEq(const A& a, const B& b, const char* ea, const char* eb,
                    const char* file, int line) {
    if (Equal(a, b)) return true;
    char va[96], vb[96];
    FormatValue(va, sizeof va, a);
    FormatValue(vb, sizeof vb, b);
    ReportFailure(file, line, "CHECK_EQ(%s, %s): %s != %s", ea, eb, va, vb);
    return false;
}

inline bool CheckStrEq(const char* a, const char* b, const char* ea, const char* eb,
                       const char* file, int line) {
    if (a && b && strcmp(a, b) == 0) return true;
    ReportFailure(file, line, "CHECK_STREQ(%s, %s): \"%s\" != \"%s\"", ea, eb,
                  a ? a : "(null)", b ? b : "(null)");
    return false;
}

// ---- waiting ---------------------------------------------------------------

// WM_QUIT is dropped rather than re-posted: re-posting would make every later
// pump see it again at once.
inline void PumpPending() {
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Dispatches this thread's messages for `ms` milliseconds, waking early for
// each new message so that sent and posted messages are handled promptly.
inline void PumpMessages(DWORD ms) {
    DWORD start = GetTickCount();
    for (;;) {
        PumpPending();
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= ms) break;
        DWORD left = ms - elapsed;
        MsgWaitForMultipleObjects(0, NULL, FALSE, left < 5 ? left : 5, QS_ALLINPUT);
    }
}

template <class F>
inline bool WaitFor(F pred, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        if (pred()) return true;
        if (GetTickCount() - start >= timeoutMs) return pred();
        PumpPending();
        MsgWaitForMultipleObjects(0, NULL, FALSE, 5, QS_ALLINPUT);
    }
}

inline bool WaitUntil(bool (*pred)(void*), void* ctx, DWORD timeoutMs) {
    return WaitFor([&]() -> bool { return pred(ctx); }, timeoutMs);
}

// ---- processes --------------------------------------------------------------

inline bool StopProcess(PROCESS_INFORMATION* pi);

inline bool StartProcess(const char* cmdline, PROCESS_INFORMATION* pi) {
    ZeroMemory(pi, sizeof *pi);
    char buf[2048];
    lstrcpynA(buf, cmdline, sizeof buf);  // CreateProcessA may write into it
    STARTUPINFOA si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    if (!CreateProcessA(NULL, buf, NULL, NULL, FALSE, 0, NULL, NULL, &si, pi)) {
        Out("  StartProcess(%s): CreateProcess error %lu\n", cmdline, GetLastError());
        ZeroMemory(pi, sizeof *pi);
        return false;
    }
    State& s = S();
    for (int i = 0; i < kMaxTracked; ++i) {
        if (!s.tracked[i].hProcess) {
            s.tracked[i] = *pi;
            break;
        }
    }
    return true;
}

// Returns whether the process is gone. Safe to call twice; handles are
// closed and *pi cleared.
inline bool StopProcess(PROCESS_INFORMATION* pi) {
    if (!pi->hProcess) return true;
    bool gone = WaitForSingleObject(pi->hProcess, 0) == WAIT_OBJECT_0;
    if (!gone) {
        TerminateProcess(pi->hProcess, 1);
        gone = WaitForSingleObject(pi->hProcess, 5000) == WAIT_OBJECT_0;
    }
    State& s = S();
    for (int i = 0; i < kMaxTracked; ++i) {
        if (s.tracked[i].dwProcessId == pi->dwProcessId && s.tracked[i].hProcess) {
            ZeroMemory(&s.tracked[i], sizeof s.tracked[i]);
            break;
        }
    }
    CloseHandle(pi->hProcess);
    if (pi->hThread) CloseHandle(pi->hThread);
    ZeroMemory(pi, sizeof *pi);
    return gone;
}

inline void StopTrackedProcesses(bool report) {
    State& s = S();
    for (int i = 0; i < kMaxTracked; ++i) {
        if (!s.tracked[i].hProcess) continue;
        PROCESS_INFORMATION pi = s.tracked[i];
        if (report && WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0)
            Out("  note: process %lu was still running at the end of the case; stopped\n",
                pi.dwProcessId);
        StopProcess(&pi);
        ZeroMemory(&s.tracked[i], sizeof s.tracked[i]);
    }
}

// ---- screen and input -------------------------------------------------------

// One pixel at one moment: for a poll that waits for that one pixel. Checks
// that compare pixels read them out of one Shot (below).
inline COLORREF ScreenPixel(int x, int y) {
    HDC dc = GetDC(NULL);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(NULL, dc);
    return c;
}

// Window coordinates: (0,0) is the top-left corner of the frame, not of the
// client area.
inline COLORREF WindowPixel(HWND hwnd, int x, int y) {
    HDC dc = GetWindowDC(hwnd);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(hwnd, dc);
    return c;
}

// A 32-bit top-down picture in a memory context of the screen's: what a
// shot is read into, and what a test paints its expected pixels into.
struct Picture {
    int width = 0, height = 0;
    HDC dc = NULL;
    HBITMAP bitmap = NULL;
    HGDIOBJ kept = NULL;
    DWORD* bits = NULL;  // 0x00RRGGBB, from the top row down

    bool Create(int w, int h) {
        width = w;
        height = h;
        BITMAPINFO bi;
        ZeroMemory(&bi, sizeof bi);
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;  // top-down
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        HDC screen = GetDC(NULL);
        dc = CreateCompatibleDC(screen);
        bitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), NULL, 0);
        ReleaseDC(NULL, screen);
        if (!dc || !bitmap) return false;
        kept = SelectObject(dc, bitmap);
        return true;
    }
    COLORREF At(int x, int y) const {
        DWORD v = bits[y * width + x];
        return RGB((v >> 16) & 255, (v >> 8) & 255, v & 255);
    }
    void Set(int x, int y, COLORREF c) {
        bits[y * width + x] = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    }
    ~Picture() {
        if (dc && kept) SelectObject(dc, kept);
        if (bitmap) DeleteObject(bitmap);
        if (dc) DeleteDC(dc);
    }
};

inline void TextExtent(HDC dc, const char* text, SIZE* size) { GetTextExtentPointA(dc, text, lstrlenA(text), size); }
inline void TextExtent(HDC dc, const wchar_t* text, SIZE* size) {
    GetTextExtentPoint32W(dc, text, lstrlenW(text), size);
}

// How wide the text is in the font, measured in a screen context; the font
// is deleted.
template <class C>
inline int MeasureText(HFONT font, const C* text) {
    HDC dc = GetDC(NULL);
    HGDIOBJ kept = SelectObject(dc, font);
    SIZE size = {0, 0};
    TextExtent(dc, text, &size);
    SelectObject(dc, kept);
    DeleteObject(font);
    ReleaseDC(NULL, dc);
    return size.cx;
}

struct Shot;
inline bool TakeShot(const RECT& area, Shot* shot);

// A copy of a screen rectangle taken at one moment. Checks read their pixels
// out of one Shot, never one GetPixel at a time from the live screen: the
// screen changes under such a reader. Under Wine a window's thread puts its
// drawing on the screen when it goes idle (or at a drawing call some 50 ms
// into a busy stretch), so the platform may already report a window active
// while its caption still shows the old look, and an activation change
// repaints the captions of two windows a moment apart.
struct Shot {
  RECT area = {0, 0, 0, 0};
  int width = 0;
  std::vector<COLORREF> pixels;  // row by row from the top

  // Screen coordinates; CLR_INVALID outside the area.
  COLORREF At(int x, int y) const {
    if (x < area.left || x >= area.right || y < area.top || y >= area.bottom) return CLR_INVALID;
    return pixels[(size_t)(y - area.top) * width + (x - area.left)];
  }
  bool SameAs(const Shot& o) const { return EqualRect(&area, &o.area) && pixels == o.pixels; }
  bool Take(const RECT& r) { return TakeShot(r, this); }
};

inline bool TakeShot(const RECT& area, Shot* shot) {
  int w = area.right - area.left, h = area.bottom - area.top;
  if (w <= 0 || h <= 0) return false;
  Picture picture;
  if (!picture.Create(w, h)) return false;
  HDC screen = GetDC(NULL);
  bool ok = BitBlt(picture.dc, 0, 0, w, h, screen, area.left, area.top, SRCCOPY) != 0;
  GdiFlush();
  ReleaseDC(NULL, screen);
  if (ok) {
    const DWORD* p = picture.bits;  // 0x00RRGGBB
    shot->area = area;
    shot->width = w;
    shot->pixels.resize((size_t)w * h);
    for (size_t i = 0; i < shot->pixels.size(); ++i)
      shot->pixels[i] = RGB((p[i] >> 16) & 255, (p[i] >> 8) & 255, p[i] & 255);
  }
  return ok;
}

// Waits until the area has settled and then leaves that look in *shot: two
// shots taken kSettleGapMs apart (longer than Wine lets a busy thread's
// drawing wait) agree, and `ready` (a predicate on the shot, e.g. "the
// caption shows the colour of the window's activation state") holds. After
// `ms` without that, *shot is the last look taken and the result false; the
// caller checks that shot all the same, so that a look that never settles
// fails with the caller's own message.
enum { kSettleGapMs = 80 };

template <class F>
inline bool WaitSettledShot(const RECT& area, Shot* shot, F ready, DWORD ms = 5000) {
  DWORD start = GetTickCount();
  Shot previous;
  bool have = TakeShot(area, &previous);
  for (;;) {
    PumpMessages(kSettleGapMs);
    if (!TakeShot(area, shot)) {
      if (!have) return false;
      *shot = previous;
    } else if (have && shot->SameAs(previous) && ready(*shot)) {
      return true;
    }
    if (GetTickCount() - start >= ms) return false;
    have = true;
    previous = *shot;
  }
}

// The same without a predicate: the look once two shots agree.
inline bool TakeSettledShot(const RECT& area, Shot* shot, DWORD ms = 5000) {
  return WaitSettledShot(area, shot, [](const Shot&) { return true; }, ms);
}

// Debugging aid: a 24-bit bottom-up BMP of the whole screen.
inline bool SaveScreenBmp(const char* path) {
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    int stride = (w * 3 + 3) & ~3;
    BITMAPINFO bi;
    ZeroMemory(&bi, sizeof bi);
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = NULL;
    HDC screen = GetDC(NULL);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
    bool ok = false;
    if (bmp && mem) {
        HGDIOBJ old = SelectObject(mem, bmp);
        BitBlt(mem, 0, 0, w, h, screen, 0, 0, SRCCOPY);
        GdiFlush();
        BITMAPFILEHEADER fh;
        ZeroMemory(&fh, sizeof fh);
        fh.bfType = 0x4D42;
        fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
        fh.bfSize = fh.bfOffBits + (DWORD)stride * h;
        HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, NULL);
        if (f != INVALID_HANDLE_VALUE) {
            DWORD n;
            ok = WriteFile(f, &fh, sizeof fh, &n, NULL) &&
                 WriteFile(f, &bi.bmiHeader, sizeof bi.bmiHeader, &n, NULL) &&
                 WriteFile(f, bits, (DWORD)stride * h, &n, NULL);
            CloseHandle(f);
        }
        SelectObject(mem, old);
    }
    if (bmp) DeleteObject(bmp);
    if (mem) DeleteDC(mem);
    ReleaseDC(NULL, screen);
    return ok;
}

// Absolute SendInput coordinates are 0..65535 over the screen and are mapped
// back to a pixel by truncation. Rounding up lands on the pixel itself, where
// x * 65536 / width (truncated) can land one pixel short.
inline LONG NormalizeAbsolute(int v, int extent) {
    return (LONG)(((long long)v * 65536 + extent - 1) / extent);
}

inline bool MoveMouse(int x, int y) {
    INPUT in;
    ZeroMemory(&in, sizeof in);
    in.type = INPUT_MOUSE;
    in.mi.dx = NormalizeAbsolute(x, GetSystemMetrics(SM_CXSCREEN));
    in.mi.dy = NormalizeAbsolute(y, GetSystemMetrics(SM_CYSCREEN));
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    return SendInput(1, &in, sizeof in) == 1;
}

inline bool ClickScreenWith(int x, int y, DWORD down, DWORD up) {
    INPUT in[3];
    ZeroMemory(in, sizeof in);
    for (int i = 0; i < 3; ++i) {
        in[i].type = INPUT_MOUSE;
        in[i].mi.dx = NormalizeAbsolute(x, GetSystemMetrics(SM_CXSCREEN));
        in[i].mi.dy = NormalizeAbsolute(y, GetSystemMetrics(SM_CYSCREEN));
    }
    // The press and the release carry the point too. Without MOUSEEVENTF_MOVE
    // they land wherever the pointer is when the platform takes them, and
    // under Wine a window's thread that catches up on the X server's motion
    // events (one leaving a menu's loop, say) can move the pointer back to an
    // earlier point of the test's in between: a click on the face then
    // arrived on the arrow and opened the menu.
    in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    in[1].mi.dwFlags = MOUSEEVENTF_MOVE | down | MOUSEEVENTF_ABSOLUTE;
    in[2].mi.dwFlags = MOUSEEVENTF_MOVE | up | MOUSEEVENTF_ABSOLUTE;
    return SendInput(3, in, sizeof in[0]) == 3;
}

inline bool ClickScreen(int x, int y) {
    return ClickScreenWith(x, y, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
}

inline bool RightClickScreen(int x, int y) {
    return ClickScreenWith(x, y, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
}

inline bool KeyInput(WORD vk, bool up) {
    INPUT in;
    ZeroMemory(&in, sizeof in);
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = (WORD)MapVirtualKeyA(vk, MAPVK_VK_TO_VSC);
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return SendInput(1, &in, sizeof in) == 1;
}

inline bool PressKey(WORD vk) {
    return KeyInput(vk, false) && KeyInput(vk, true);
}

// ---- running ---------------------------------------------------------------

// The thread's default IME windows belong to the system, which removes them
// with the last window of the thread.
inline BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM lp) {
    char cls[32];
    if (GetClassNameA(hwnd, cls, sizeof cls) && (!strcmp(cls, "IME") || !strcmp(cls, "MSCTFIME UI")))
        return TRUE;
    HWND* list = (HWND*)lp;
    for (int i = 0; i < kMaxWindows - 1; ++i) {
        if (!list[i]) {
            list[i] = hwnd;
            return TRUE;
        }
    }
    return FALSE;
}

inline void DestroyThreadWindows() {
    static HWND list[kMaxWindows];
    ZeroMemory(list, sizeof list);
    EnumThreadWindows(GetCurrentThreadId(), CollectWindow, (LPARAM)list);
    for (int i = 0; i < kMaxWindows && list[i]; ++i)
        if (IsWindow(list[i])) DestroyWindow(list[i]);
    ReleaseCapture();
    PumpPending();
}

inline DWORD WINAPI WatchdogThread(void*) {
    State& s = S();
    for (;;) {
        Sleep(100);
        if (!s.caseActive || !s.caseTimeoutMs) continue;
        DWORD elapsed = GetTickCount() - (DWORD)s.caseStartTick;
        if (elapsed < s.caseTimeoutMs) continue;
        Out("FAIL %s: timed out after %lu ms (TESTLIB_CASE_TIMEOUT)\n", s.current,
            (unsigned long)elapsed);
        StopTrackedProcesses(false);
        // Not ExitProcess: the hung thread may hold the loader lock, and DLL
        // detach would wait on it.
        TerminateProcess(GetCurrentProcess(), 3);
    }
}

inline LONG WINAPI CrashFilter(EXCEPTION_POINTERS* ep) {
    State& s = S();
    Out("FAIL %s: crashed: exception 0x%08lx at %p\n", s.current ? s.current : "(no case)",
        (unsigned long)ep->ExceptionRecord->ExceptionCode, ep->ExceptionRecord->ExceptionAddress);
    StopTrackedProcesses(false);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

inline bool Selected(const char* name, int argc, char** argv) {
    bool anyFilter = false;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') continue;
        anyFilter = true;
        if (strstr(name, argv[i])) return true;
    }
    return !anyFilter;
}

// Runs `cases` in order. Arguments not starting with '-' are substring
// filters on case names; --list prints the names. Returns the exit code:
// 0 all passed, 1 some failed, 2 nothing selected.
inline int RunCases(const Case* cases, int count, int argc, char** argv) {
    State& s = S();
    _setmode(_fileno(stdout), _O_BINARY);
    setvbuf(stdout, NULL, _IONBF, 0);
    setvbuf(stderr, NULL, _IONBF, 0);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(CrashFilter);

    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--list") == 0) {
            for (int c = 0; c < count; ++c) Out("%s\n", cases[c].name);
            return 0;
        }
    }

    s.caseTimeoutMs = 60000;
    char env[32];
    DWORD n = GetEnvironmentVariableA("TESTLIB_CASE_TIMEOUT", env, sizeof env);
    if (n > 0 && n < sizeof env) s.caseTimeoutMs = (DWORD)strtoul(env, NULL, 10) * 1000;
    static HANDLE watchdog = NULL;
    if (!watchdog) watchdog = CreateThread(NULL, 0, WatchdogThread, NULL, 0, NULL);

    int ran = 0, failed = 0;
    for (int c = 0; c < count; ++c) {
        if (!Selected(cases[c].name, argc, argv)) continue;
        ++ran;
        s.current = cases[c].name;
        s.failures = 0;
        s.firstFailure[0] = 0;
        s.context[0] = 0;
        InterlockedExchange(&s.caseStartTick, (LONG)GetTickCount());
        InterlockedExchange(&s.caseActive, 1);
        cases[c].fn();
        DestroyThreadWindows();
        StopTrackedProcesses(true);
        InterlockedExchange(&s.caseActive, 0);
        if (s.failures == 0) {
            Out("PASS %s\n", cases[c].name);
        } else {
            ++failed;
            if (s.failures > 1)
                Out("FAIL %s: %s (and %d more)\n", cases[c].name, s.firstFailure, s.failures - 1);
            else
                Out("FAIL %s: %s\n", cases[c].name, s.firstFailure);
        }
        s.current = NULL;
    }
    if (ran == 0) {
        Out("  no case selected\n");
        return 2;
    }
    return failed ? 1 : 0;
}

inline int RunAllTests(int argc, char** argv) {
    return RunCases(S().cases, S().caseCount, argc, argv);
}

}  // namespace testlib

// TEST_CASE(name) { body }  -  name is an identifier; cases run in the order
// they appear in the file.
#define TEST_CASE(name)                                                        \
    static void testlib_case_##name();                                         \
    static const int testlib_reg_##name =                                      \
        ::testlib::Register(#name, testlib_case_##name);                       \
    static void testlib_case_##name()

#define TESTLIB_MAIN \
    int main(int argc, char** argv) { return ::testlib::RunAllTests(argc, argv); }

#define CHECK(cond)                                                            \
    ((cond) ? true                                                             \
            : (::testlib::ReportFailure(__FILE__, __LINE__, "CHECK(%s)", #cond), false))

// printf-style message on failure: CHECK_MSG(ok, "row %d", i)
#define CHECK_MSG(cond, ...)                                                   \
    ((cond) ? true : (::testlib::ReportFailure(__FILE__, __LINE__, __VA_ARGS__), false))

#define CHECK_EQ(a, b) ::testlib::CheckEq((a), (b), #a, #b, __FILE__, __LINE__)

#define CHECK_STREQ(a, b) ::testlib::CheckStrEq((a), (b), #a, #b, __FILE__, __LINE__)

// Ends the case (returns from the enclosing void function) when cond is false.
#define REQUIRE(cond)                                                          \
    do {                                                                       \
        if (!(cond)) {                                                         \
            ::testlib::ReportFailure(__FILE__, __LINE__, "REQUIRE(%s)", #cond); \
            return;                                                            \
        }                                                                      \
    } while (0)

#define REQUIRE_EQ(a, b)                                                       \
    do {                                                                       \
        if (!CHECK_EQ(a, b)) return;                                           \
    } while (0)

// Polls expr (with this thread's messages dispatched in between) for up to
// ms milliseconds; evaluates to whether it became true.
#define WAIT_UNTIL(expr, ms) ::testlib::WaitFor([&]() -> bool { return (expr); }, (DWORD)(ms))

using testlib::ClickScreen;
using testlib::KeyInput;
using testlib::MoveMouse;
using testlib::PressKey;
using testlib::PumpMessages;
using testlib::RightClickScreen;
using testlib::RunAllTests;
using testlib::SaveScreenBmp;
using testlib::ScreenPixel;
using testlib::StartProcess;
using testlib::StopProcess;
using testlib::WaitUntil;
using testlib::WindowPixel;

#endif  // TOVANAHOOK_TESTLIB_H
