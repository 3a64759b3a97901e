// A stand-in for the desktop compositor's library, for a test bed that has no
// compositor: put beside a program as dwmapi.dll and loaded before the
// platform's own one (WINEDLLOVERRIDES=dwmapi=n,b), it answers as a current
// composited desktop does. Composition is on, every window's frame is drawn
// by the compositor, and the caption buttons sit at the right end of the
// caption, 46 pixels wide each at 96 DPI (a group of three is 138), scaled
// with the window's DPI, as high as the window's caption.
//
// The environment variable TOVANA_DWM chooses other answers, read at each
// call: "off" is a desktop without composition, "nc-off" one whose
// compositor does not draw this window's frame, "no-bounds" one that cannot
// tell the caption buttons' place. While the event "TovanaDwmOff-<process
// id>" exists and is set, composition is off too: a test turns it off and on
// in a running program with it. While the shared memory "TovanaDwmDpi-<id of
// the window's process>" holds a scale above 0, the windows of that process
// are drawn at that scale (as after a move to a monitor of another scale,
// which this test bed does not have): a test changes a window's scale with
// it before it sends the window WM_DPICHANGED, and asks the stand-in about
// another process's window as that process does.
#include <windows.h>

enum { NCRENDERING_ENABLED = 1, CAPTION_BUTTON_BOUNDS = 5, BUTTON_WIDTH_96 = 46 };
static const HRESULT COMPOSITION_DISABLED = static_cast<HRESULT>(0x80263001);

static bool Mode(const char* name) {
  char v[16];
  DWORD n = GetEnvironmentVariableA("TOVANA_DWM", v, sizeof v);
  return n > 0 && n < sizeof v && lstrcmpiA(v, name) == 0;
}

static bool SwitchedOff() {
  char name[48];
  wsprintfA(name, "TovanaDwmOff-%lu", GetCurrentProcessId());
  HANDLE e = OpenEventA(SYNCHRONIZE, FALSE, name);
  bool off = e && WaitForSingleObject(e, 0) == WAIT_OBJECT_0;
  if (e) CloseHandle(e);
  return off;
}

static bool Off() { return Mode("off") || SwitchedOff(); }

// The scale a test gave the windows of a process, 0 when none.
static int GivenDpi(HWND w) {
  DWORD process = 0;
  GetWindowThreadProcessId(w, &process);
  char name[48];
  wsprintfA(name, "TovanaDwmDpi-%lu", process);
  HANDLE m = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
  if (!m) return 0;
  const volatile LONG* value = static_cast<const volatile LONG*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0, sizeof(LONG)));
  int dpi = value ? *value : 0;
  if (value) UnmapViewOfFile(const_cast<LONG*>(value));
  CloseHandle(m);
  return dpi > 0 ? dpi : 0;
}

// Otherwise the test bed has one scale for the whole display (the
// system's), which every program sees alike whatever its own awareness of
// scales.
static int WindowDpi(HWND w) {
  int given = GivenDpi(w);
  if (given) return given;
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

// The frame's metrics at the window's scale.
static int Metric(int index, HWND w) {
  typedef int(WINAPI * MetricForDpiFn)(int, UINT);
  static MetricForDpiFn forDpi = reinterpret_cast<MetricForDpiFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetSystemMetricsForDpi")));
  int given = GivenDpi(w);
  return given && forDpi ? forDpi(index, given) : GetSystemMetrics(index);
}

// Window-relative, as the compositor gives them: the buttons the style asks
// for (close; minimise and maximise as a pair; help without them), flush
// with the frame's inner edge at the right, over the caption's height.
static RECT ButtonBounds(HWND w) {
  RECT r = {0, 0, 0, 0};
  GetWindowRect(w, &r);
  LONG style = GetWindowLongA(w, GWL_STYLE);
  LONG exStyle = GetWindowLongA(w, GWL_EXSTYLE);
  bool thick = (style & WS_THICKFRAME) != 0;
  int fx = Metric(thick ? SM_CXFRAME : SM_CXDLGFRAME, w);
  int fy = Metric(thick ? SM_CYFRAME : SM_CYDLGFRAME, w);
  int buttons = 0;
  if (style & WS_SYSMENU) {
    buttons = 1;
    if (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX))
      buttons += 2;
    else if (exStyle & WS_EX_CONTEXTHELP)
      buttons += 1;
  }
  int right = (r.right - r.left) - fx;
  RECT b = {right - buttons * MulDiv(BUTTON_WIDTH_96, WindowDpi(w), 96), fy, right,
            fy + Metric(SM_CYCAPTION, w)};
  return b;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DwmIsCompositionEnabled(BOOL* enabled) {
  if (!enabled) return E_INVALIDARG;
  *enabled = !Off();
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DwmGetWindowAttribute(HWND w, DWORD attribute, void* value,
                                                                     DWORD size) {
  if (!IsWindow(w)) return E_HANDLE;
  if (!value) return E_INVALIDARG;
  if (Off()) return COMPOSITION_DISABLED;
  switch (attribute) {
    case NCRENDERING_ENABLED:
      if (size != sizeof(BOOL)) return E_INVALIDARG;
      *static_cast<BOOL*>(value) = !Mode("nc-off");
      return S_OK;
    case CAPTION_BUTTON_BOUNDS:
      if (size != sizeof(RECT)) return E_INVALIDARG;
      if (Mode("no-bounds")) return E_FAIL;
      *static_cast<RECT*>(value) = ButtonBounds(w);
      return S_OK;
    default: return E_INVALIDARG;
  }
}

extern "C" __declspec(dllexport) HRESULT WINAPI DwmFlush() { return S_OK; }

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, void*) { return TRUE; }
