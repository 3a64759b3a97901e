// Self-test of the Wine test bed and of testlib.h, without the DLL: if one of
// these fails, failures of the real test programs say nothing about the DLL.
#include "testlib.h"
#include "sequence.h"

namespace {

const COLORREF kRed = RGB(255, 0, 0);
const int kX = 100, kY = 100, kW = 400, kH = 300;

// What the test window's procedure saw; reset for each window.
struct Seen {
    UINT lastMouseMsg;
    WPARAM mouseWParam;
    POINT mousePoint;  // screen coordinates for WM_NC*, client for the others
    int mouseCount;
    UINT keyDown, keyUp;
    WPARAM charCode;
    int appMessages;
} g_seen;

LRESULT CALLBACK TestWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        HBRUSH red = CreateSolidBrush(kRed);
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(dc, &rc, red);
        DeleteObject(red);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_NCLBUTTONDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        g_seen.lastMouseMsg = msg;
        g_seen.mouseWParam = wp;
        g_seen.mousePoint.x = (short)LOWORD(lp);
        g_seen.mousePoint.y = (short)HIWORD(lp);
        ++g_seen.mouseCount;
        break;
    case WM_KEYDOWN:
        if (!g_seen.keyDown) g_seen.keyDown = (UINT)wp;
        break;
    case WM_KEYUP:
        if (!g_seen.keyUp) g_seen.keyUp = (UINT)wp;
        break;
    case WM_CHAR:
        if (!g_seen.charCode) g_seen.charCode = wp;
        break;
    case WM_APP:
        ++g_seen.appMessages;
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

// A class with an icon: without one Wine loads the default icon at each
// caption paint under the loader lock (see shared wine notes).
const char* TestClass() {
    static ATOM atom = 0;
    if (!atom) {
        WNDCLASSA wc;
        ZeroMemory(&wc, sizeof wc);
        wc.lpfnWndProc = TestWndProc;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.hIcon = LoadIconA(NULL, IDI_APPLICATION);
        wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
        wc.lpszClassName = "testbed_window";
        atom = RegisterClassA(&wc);
    }
    return "testbed_window";
}

POINT ClientOrigin(HWND hwnd) {
    POINT p = {0, 0};
    ClientToScreen(hwnd, &p);
    return p;
}

// Shows an active red window at (kX,kY) and waits until the screen shows it.
// The empty title keeps glyphs out of the caption, whose pixels are checked.
HWND ShowTestWindow() {
    ZeroMemory(&g_seen, sizeof g_seen);
    HWND hwnd = CreateWindowExA(0, TestClass(), "", WS_OVERLAPPEDWINDOW, kX, kY, kW, kH, NULL,
                                NULL, GetModuleHandleA(NULL), NULL);
    if (!hwnd) return NULL;
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
    SetFocus(hwnd);
    UpdateWindow(hwnd);
    POINT c = ClientOrigin(hwnd);
    WAIT_UNTIL(GetForegroundWindow() == hwnd && ScreenPixel(c.x + 10, c.y + 10) == kRed, 5000);
    return hwnd;
}

}  // namespace

TEST_CASE(frame_and_caption_are_drawn_on_screen) {
    HWND hwnd = ShowTestWindow();
    REQUIRE(hwnd);
    REQUIRE(GetForegroundWindow() == hwnd);
    RECT wr;
    GetWindowRect(hwnd, &wr);
    POINT c = ClientOrigin(hwnd);
    int frameX = GetSystemMetrics(SM_CXFRAME), frameY = GetSystemMetrics(SM_CYFRAME);
    int caption = GetSystemMetrics(SM_CYCAPTION);
    CHECK_EQ(wr.left, kX);
    CHECK_EQ(wr.top, kY);
    CHECK_EQ(wr.top + frameY + caption, c.y);
    CHECK_EQ(wr.left + frameX, c.x);

    // Geometry alone holds even when Wine draws no caption; only the screen
    // tells whether the non-client area is really there.
    int capY = wr.top + frameY + caption / 2;
    const int xs[] = {wr.left + kW / 3, wr.left + kW / 2, wr.left + 2 * kW / 3};
    // Read once the frame has settled in the active look: the window was
    // activated, and its caption reaches the screen a moment later.
    testlib::Shot shot;
    RECT strip = {wr.left, capY, wr.right, capY + 1};
    testlib::WaitSettledShot(strip, &shot, [&](const testlib::Shot& s) -> bool {
        return s.At(xs[0], capY) == GetSysColor(COLOR_ACTIVECAPTION);
    });
    for (int x : xs) {
        testlib::SetContext("caption pixel (%d,%d)", x, capY);
        CHECK_EQ(shot.At(x, capY), GetSysColor(COLOR_ACTIVECAPTION));
        CHECK_EQ(shot.At(x, capY), WindowPixel(hwnd, x - wr.left, capY - wr.top));
    }
}

TEST_CASE(client_paint_reaches_exact_screen_pixels) {
    HWND hwnd = ShowTestWindow();
    REQUIRE(hwnd);
    RECT cr;
    GetClientRect(hwnd, &cr);
    POINT c = ClientOrigin(hwnd);
    struct Probe {
        int x, y;  // client coordinates
        bool red;
    };
    // The corners and the pixels just outside them: an offset of one pixel
    // between Win32 coordinates and the X screen shows up here.
    const Probe probes[] = {
        {0, 0, true},
        {cr.right - 1, 0, true},
        {0, cr.bottom - 1, true},
        {cr.right - 1, cr.bottom - 1, true},
        {cr.right / 2, cr.bottom / 2, true},
        {-1, cr.bottom / 2, false},
        {cr.right, cr.bottom / 2, false},
        {cr.right / 2, -1, false},
        {cr.right / 2, cr.bottom, false},
    };
    // One shot of the client area and the pixels around it, once settled.
    testlib::Shot shot;
    RECT around = {c.x - 1, c.y - 1, c.x + cr.right + 1, c.y + cr.bottom + 1};
    testlib::WaitSettledShot(around, &shot, [&](const testlib::Shot& s) -> bool {
        return s.At(c.x + cr.right / 2, c.y + cr.bottom / 2) == kRed;
    });
    for (const Probe& p : probes) {
        testlib::SetContext("client (%d,%d)", p.x, p.y);
        COLORREF px = shot.At(c.x + p.x, c.y + p.y);
        if (p.red)
            CHECK_EQ(px, kRed);
        else
            CHECK_MSG(px != kRed, "pixel outside the client area is red");
    }
}

TEST_CASE(cursor_lands_on_every_pixel) {
    int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    CHECK_EQ(cx, 1280);
    CHECK_EQ(cy, 1024);
    int misses = 0;
    for (int i = 0; i < cx + cy && misses < 5; ++i) {
        int x = i < cx ? i : cx / 2;
        int y = i < cx ? cy / 2 : i - cx;
        REQUIRE(MoveMouse(x, y));
        POINT p;
        GetCursorPos(&p);
        if (p.x != x || p.y != y) {
            ++misses;
            CHECK_MSG(false, "MoveMouse(%d,%d) put the cursor at (%ld,%ld)", x, y, p.x, p.y);
        }
    }
}

TEST_CASE(clicks_arrive_at_the_exact_point) {
    HWND hwnd = ShowTestWindow();
    REQUIRE(hwnd);
    RECT before;
    GetWindowRect(hwnd, &before);
    POINT c = ClientOrigin(hwnd);
    int capY = before.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2;
    struct Click {
        const char* what;
        int x, y;  // screen
        bool right;
        UINT msg;
        WPARAM wp;
        bool screenCoords;
    };
    const Click clicks[] = {
        {"caption", before.left + 150, capY, false, WM_NCLBUTTONDOWN, HTCAPTION, true},
        {"client", c.x + 37, c.y + 51, false, WM_LBUTTONDOWN, MK_LBUTTON, false},
        {"client right", c.x + 201, c.y + 99, true, WM_RBUTTONDOWN, MK_RBUTTON, false},
    };
    for (const Click& k : clicks) {
        testlib::SetContext("%s click at (%d,%d)", k.what, k.x, k.y);
        int count = g_seen.mouseCount;
        REQUIRE(k.right ? testlib::RightClickScreen(k.x, k.y) : ClickScreen(k.x, k.y));
        CHECK(WAIT_UNTIL(g_seen.mouseCount > count, 3000));
        POINT cur;
        GetCursorPos(&cur);
        CHECK_EQ(cur.x, k.x);
        CHECK_EQ(cur.y, k.y);
        CHECK_EQ(g_seen.lastMouseMsg, k.msg);
        CHECK_EQ(g_seen.mouseWParam, k.wp);
        CHECK_EQ(g_seen.mousePoint.x, k.screenCoords ? k.x : k.x - c.x);
        CHECK_EQ(g_seen.mousePoint.y, k.screenCoords ? k.y : k.y - c.y);
    }
    // The caption click ran the move loop of the default procedure; with no
    // motion in between the window must stay where it was.
    RECT after;
    GetWindowRect(hwnd, &after);
    CHECK_EQ(after.left, before.left);
    CHECK_EQ(after.top, before.top);
}

TEST_CASE(key_press_reaches_the_focus_window) {
    HWND hwnd = ShowTestWindow();
    REQUIRE(hwnd);
    REQUIRE(GetFocus() == hwnd);
    REQUIRE(PressKey('Q'));
    CHECK(WAIT_UNTIL(g_seen.keyUp != 0, 3000));
    CHECK_EQ(g_seen.keyDown, (UINT)'Q');
    CHECK_EQ(g_seen.keyUp, (UINT)'Q');
    CHECK_EQ(g_seen.charCode, (WPARAM)'q');
}

TEST_CASE(waiting_pumps_messages_and_is_bounded) {
    HWND hwnd = ShowTestWindow();
    REQUIRE(hwnd);
    // Only dispatching this thread's queue delivers the posted message.
    PostMessageA(hwnd, WM_APP, 0, 0);
    DWORD t0 = GetTickCount();
    CHECK(WAIT_UNTIL(g_seen.appMessages == 1, 2000));
    CHECK_MSG(GetTickCount() - t0 < 1000, "a posted message took %lu ms to arrive",
              GetTickCount() - t0);

    t0 = GetTickCount();
    CHECK(!WAIT_UNTIL(g_seen.appMessages == 2, 200));
    DWORD waited = GetTickCount() - t0;
    CHECK_MSG(waited >= 200 && waited < 1000, "a 200 ms wait took %lu ms", waited);

    t0 = GetTickCount();
    PostMessageA(hwnd, WM_APP, 0, 0);
    PumpMessages(150);
    waited = GetTickCount() - t0;
    CHECK_EQ(g_seen.appMessages, 2);
    CHECK_MSG(waited >= 150 && waited < 1000, "PumpMessages(150) took %lu ms", waited);
}

namespace {

bool SelfPath(char* buf, DWORD size) {
    DWORD n = GetModuleFileNameA(NULL, buf, size);
    return n > 0 && n < size;
}

// Runs this program again with `args`, its stdout and stderr going to a
// file; returns the exit code, or -1 if it could not start or did not end
// within the bound.
int RunSelf(const char* args, const char* caseTimeout, char* out, DWORD outSize, DWORD* ms) {
    char self[MAX_PATH], tmpDir[MAX_PATH], tmpFile[MAX_PATH], cmd[1024];
    out[0] = 0;
    if (!SelfPath(self, sizeof self)) return -1;
    GetTempPathA(sizeof tmpDir, tmpDir);
    GetTempFileNameA(tmpDir, "tlb", 0, tmpFile);
    SECURITY_ATTRIBUTES sa = {sizeof sa, NULL, TRUE};
    HANDLE file = CreateFileA(tmpFile, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, NULL);
    if (file == INVALID_HANDLE_VALUE) return -1;
    snprintf(cmd, sizeof cmd, "\"%s\" %s", self, args);
    STARTUPINFOA si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = file;
    si.hStdError = file;
    SetEnvironmentVariableA("TESTLIB_CASE_TIMEOUT", caseTimeout);
    PROCESS_INFORMATION pi;
    DWORD t0 = GetTickCount();
    BOOL started = CreateProcessA(NULL, cmd, NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi);
    SetEnvironmentVariableA("TESTLIB_CASE_TIMEOUT", NULL);
    int code = -1;
    if (started) {
        if (WaitForSingleObject(pi.hProcess, 20000) == WAIT_OBJECT_0) {
            DWORD exitCode = 0;
            GetExitCodeProcess(pi.hProcess, &exitCode);
            code = (int)exitCode;
        } else {
            TerminateProcess(pi.hProcess, 1);
            WaitForSingleObject(pi.hProcess, 5000);
        }
        *ms = GetTickCount() - t0;
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        DWORD got = 0;
        SetFilePointer(file, 0, NULL, FILE_BEGIN);
        ReadFile(file, out, outSize - 1, &got, NULL);
        out[got] = 0;
    }
    CloseHandle(file);
    DeleteFileA(tmpFile);
    return code;
}

// Cases run only in the child started by results_follow_the_runner_protocol;
// their output is the subject of that test. The line numbers are those the
// FAIL lines must name.
bool g_demoPastRequire = false;
const int kDemoEqLine = __LINE__ + 1;
void DemoCheckEq() { int value = 3; CHECK_EQ(value, 4); }
const int kDemoRequireLine = __LINE__ + 1;
void DemoRequire() { REQUIRE(GetCurrentProcessId() == 0); g_demoPastRequire = true; testlib::Out("  past require\n"); }
const int kDemoTwiceLine = __LINE__ + 1;
void DemoTwice() { testlib::SetContext("row %d", 2); CHECK(1 == 2); CHECK_STREQ("a", "b"); }
const int kDemoQuoteLine = __LINE__ + 1;
void DemoQuote() { CHECK_MSG(false, "child said:\nPASS fake\nFAIL fake: x"); }
void DemoPass() { CHECK(2 + 2 == 4); CHECK_EQ((DWORD)0x80000000u, (LONG)0x80000000u); }
void DemoHang() { Sleep(INFINITE); }
const int kDemoSequenceLine = __LINE__ + 6;
void DemoSequence() {
    const UINT named = RegisterWindowMessageA("TOVANA_SEQUENCE_DEMO");
    MessageLog log;
    log.read = true;
    log.messages = {{NULL, WM_CANCELMODE, 0, 0, ISMEX_SEND, 0}, {NULL, named, 7, 0, ISMEX_SEND, 0}};
    CHECK_SEQUENCE(log, {WM_CANCELMODE, 0, 0, SENT}, {WM_KILLFOCUS, ANY, ANY, MAYBE}, {named, 8, 0, SENT});
    // A log that was not read, or that lost messages, fits no table.
    MessageLog unread;
    CHECK_SEQUENCE(unread);
    MessageLog overwritten;
    overwritten.read = true;
    overwritten.lost = 2;
    CHECK_SEQUENCE(overwritten);
}
volatile INT_PTR g_nowhere = 0;
void DemoCrash() { *(volatile int*)g_nowhere = 1; }

const testlib::Case kDemoCases[] = {
    {"demo_pass", DemoPass},       {"demo_check_eq", DemoCheckEq}, {"demo_require", DemoRequire},
    {"demo_twice", DemoTwice},     {"demo_hang", DemoHang},        {"demo_crash", DemoCrash},
    {"demo_quote", DemoQuote},     {"demo_sequence", DemoSequence},
};

}  // namespace

TEST_CASE(results_follow_the_runner_protocol) {
    char eqLine[160], requireLine[160], twiceLine[200], quoteLine[160], sequenceLine[160];
    snprintf(eqLine, sizeof eqLine,
             "FAIL demo_check_eq: test_testbed.cpp:%d: CHECK_EQ(value, 4): 3 (0x3) != 4 (0x4)\n",
             kDemoEqLine);
    snprintf(requireLine, sizeof requireLine,
             "FAIL demo_require: test_testbed.cpp:%d: REQUIRE(GetCurrentProcessId() == 0)\n",
             kDemoRequireLine);
    snprintf(twiceLine, sizeof twiceLine,
             "FAIL demo_twice: test_testbed.cpp:%d: [row 2] CHECK(1 == 2) (and 1 more)\n",
             kDemoTwiceLine);
    // A quoted message must not put PASS or FAIL at the start of a line.
    snprintf(quoteLine, sizeof quoteLine, "FAIL demo_quote: test_testbed.cpp:%d: child said: ...\n",
             kDemoQuoteLine);
    snprintf(sequenceLine, sizeof sequenceLine,
             "FAIL demo_sequence: test_testbed.cpp:%d: CHECK_SEQUENCE(log): message 1 does not fit (and 2 more)\n",
             kDemoSequenceLine);
    struct Row {
        const char* args;
        const char* caseTimeout;
        int exitCode;
        const char* expect[8];
        const char* absent[2];
    };
    const Row rows[] = {
        {"--demo demo_pass demo_check_eq demo_require demo_twice", "60", 1,
         {"PASS demo_pass\n", eqLine, requireLine, twiceLine}, {"past require"}},
        {"--demo demo_pass", "60", 0, {"PASS demo_pass\n"}, {"FAIL"}},
        {"--demo no_such_case", "60", 2, {"no case selected"}, {"PASS"}},
        {"--demo demo_hang", "1", 3, {"FAIL demo_hang: timed out after"}, {"PASS"}},
        {"--demo demo_crash", "60", 3, {"FAIL demo_crash: crashed: exception 0xc0000005"}, {"PASS"}},
        {"--demo demo_quote", "60", 1, {quoteLine, "\n    PASS fake\n    FAIL fake: x"},
         {"\nPASS fake", "\nFAIL fake"}},
        // Both tables, by message names, the first message that does not fit marked.
        {"--demo demo_sequence", "60", 1,
         {sequenceLine, "    want (3 rows):\n       0  WM_CANCELMODE wParam 0 lParam 0, sent, detail *\n",
          "       1  WM_KILLFOCUS wParam * lParam *, *, detail *, maybe\n",
          "       2  \"TOVANA_SEQUENCE_DEMO\" wParam 8 lParam 0, sent, detail *\n    got (2 messages):\n",
          "        0  WM_CANCELMODE wParam 0 lParam 0, sent, detail 0 (window ",
          "    >>  1  \"TOVANA_SEQUENCE_DEMO\" wParam 7 lParam 0, sent, detail 0 (window ",
          "CHECK_SEQUENCE(unread): no log (the recorder did not answer)\n",
          "CHECK_SEQUENCE(overwritten): 2 messages were lost before the log was read\n"},
         {"PASS"}},
    };
    for (const Row& r : rows) {
        testlib::SetContext("%s", r.args);
        static char out[8192];
        DWORD ms = 0;
        int code = RunSelf(r.args, r.caseTimeout, out, sizeof out, &ms);
        CHECK_EQ(code, r.exitCode);
        CHECK_MSG(ms < 10000, "took %lu ms", ms);
        for (const char* want : r.expect)
            if (want) CHECK_MSG(strstr(out, want) != NULL, "output lacks \"%s\"; got:\n%s", want, out);
        for (const char* bad : r.absent)
            if (bad) CHECK_MSG(!strstr(out, bad), "output has \"%s\"; got:\n%s", bad, out);
    }
}

// The matching behind CHECK_SEQUENCE: whether a log fits the rows, and the
// first message that does not.
TEST_CASE(sequence_rows_match_logs) {
    const UINT A = WM_USER + 1, B = WM_USER + 2;
    struct Row {
        const char* name;
        std::vector<ExpectedMessage> rows;
        std::vector<LoggedMessage> log;
        bool fits;
        size_t misfit;
    };
    auto m = [](UINT message, unsigned wp, unsigned how = ISMEX_SEND, unsigned detail = 0) {
        return LoggedMessage{NULL, message, wp, 0, how, detail};
    };
    const Row rows[] = {
        {"nothing for nothing", {}, {}, true, 0},
        {"a message where none was expected", {}, {m(A, 0)}, false, 0},
        {"exact rows", {{A, 0, 0}, {B, 1, 0}}, {m(A, 0), m(B, 1)}, true, 2},
        {"another wParam", {{A, 0}}, {m(A, 1)}, false, 0},
        {"another lParam", {{A, ANY, 5}}, {m(A, 1)}, false, 0},
        {"ANY wParam", {{A, ANY}}, {m(A, 9)}, true, 1},
        {"another message", {{A}}, {m(B, 0)}, false, 0},
        {"the log ends early", {{A}, {B}}, {m(A, 0)}, false, 1},
        {"one message too many", {{A}, {B}}, {m(A, 0), m(B, 0), m(B, 0)}, false, 2},
        {"MAYBE absent", {{B, ANY, ANY, MAYBE}, {A}}, {m(A, 0)}, true, 1},
        {"MAYBE once", {{B, ANY, ANY, MAYBE}, {A}}, {m(B, 0), m(A, 0)}, true, 2},
        {"MAYBE twice", {{B, ANY, ANY, MAYBE}, {A}}, {m(B, 0), m(B, 0), m(A, 0)}, false, 1},
        {"REPEATED absent", {{A}, {B, ANY, ANY, REPEATED}}, {m(A, 0)}, false, 1},
        {"REPEATED thrice", {{A}, {B, ANY, ANY, REPEATED}}, {m(A, 0), m(B, 0), m(B, 1), m(B, 2)}, true, 4},
        {"any number: none", {{A}, {B, ANY, ANY, MAYBE | REPEATED}}, {m(A, 0)}, true, 1},
        {"any number: two", {{A}, {B, ANY, ANY, MAYBE | REPEATED}}, {m(A, 0), m(B, 0), m(B, 0)}, true, 3},
        {"a repeated row gives way to the next", {{A, ANY, ANY, REPEATED}, {A, 1}}, {m(A, 0), m(A, 1), m(A, 1)},
         true, 3},
        {"a row that may be absent gives way to its twin", {{A, ANY, ANY, MAYBE}, {A}}, {m(A, 0)}, true, 1},
        {"SENT, sent", {{A, ANY, ANY, SENT}}, {m(A, 0, ISMEX_SEND)}, true, 1},
        {"SENT, posted", {{A, ANY, ANY, SENT}}, {m(A, 0, ISMEX_NOSEND)}, false, 0},
        {"NOT_SENT, sent", {{A, ANY, ANY, NOT_SENT}}, {m(A, 0, ISMEX_SEND)}, false, 0},
        {"NOT_SENT, posted", {{A, ANY, ANY, NOT_SENT}}, {m(A, 0, ISMEX_NOSEND)}, true, 1},
        {"NOTIFIED, notified", {{A, ANY, ANY, NOTIFIED}}, {m(A, 0, ISMEX_NOTIFY)}, true, 1},
        {"NOTIFIED, sent", {{A, ANY, ANY, NOTIFIED}}, {m(A, 0, ISMEX_SEND)}, false, 0},
        {"WITH_CALLBACK, with a callback", {{A, ANY, ANY, WITH_CALLBACK}}, {m(A, 0, ISMEX_CALLBACK)}, true, 1},
        {"WITH_CALLBACK, notified", {{A, ANY, ANY, WITH_CALLBACK}}, {m(A, 0, ISMEX_NOTIFY)}, false, 0},
        {"SENT, notified", {{A, ANY, ANY, SENT}}, {m(A, 0, ISMEX_NOTIFY)}, false, 0},
        {"detail", {{A, ANY, ANY, 0, 6}}, {m(A, 0, ISMEX_SEND, 6)}, true, 1},
        {"another detail", {{A, ANY, ANY, 0, 6}}, {m(A, 0, ISMEX_SEND, 4)}, false, 0},
    };
    for (const Row& r : rows) {
        testlib::SetContext("%s", r.name);
        size_t misfit = 99;
        CHECK_EQ(sequence::Match(r.rows, r.log, &misfit), r.fits);
        CHECK_EQ(misfit, r.misfit);
    }
}

TEST_CASE(stop_process_ends_a_running_child) {
    char self[MAX_PATH], cmd[MAX_PATH + 32];
    REQUIRE(SelfPath(self, sizeof self));
    snprintf(cmd, sizeof cmd, "\"%s\" --child-sleep", self);
    PROCESS_INFORMATION pi;
    REQUIRE(StartProcess(cmd, &pi));
    DWORD pid = pi.dwProcessId;
    CHECK_EQ(WaitForSingleObject(pi.hProcess, 300), (DWORD)WAIT_TIMEOUT);
    HANDLE watch = OpenProcess(SYNCHRONIZE, FALSE, pid);
    REQUIRE(watch);
    CHECK(StopProcess(&pi));
    CHECK(pi.hProcess == NULL);
    CHECK_EQ(WaitForSingleObject(watch, 0), (DWORD)WAIT_OBJECT_0);
    CloseHandle(watch);
    CHECK(StopProcess(&pi));
}

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "--child-sleep") == 0) {
        Sleep(INFINITE);
        return 0;
    }
    if (argc > 1 && strcmp(argv[1], "--demo") == 0)
        return testlib::RunCases(kDemoCases, sizeof kDemoCases / sizeof kDemoCases[0], argc - 1,
                                 argv + 1);
    return RunAllTests(argc, argv);
}
