// The caption geometry of a real window: its rectangle, its styles, the
// scale that applies to it, the system metrics at that scale and this
// process's button size at that scale.
#include "button_parts.h"
#include "geometry.h"

#include "../module/module.h"

typedef UINT(WINAPI* DpiForWindowFn)(HWND);
typedef int(WINAPI* MetricForDpiFn)(int, UINT);

// Looked up by name once per process: platforms without a per-window scale
// have neither function, and the library must load there all the same.
static void* volatile dpiForWindow;
static void* volatile metricForDpi;

// A scale far outside what any display uses (a damaged setting) would only
// make images nobody can use; it is held within 25 % and 2000 %.
static int32_t Bounded(int32_t dpi) {
  enum { LOWEST = BASE_DPI / 4, HIGHEST = BASE_DPI * 20 };
  return dpi < LOWEST ? LOWEST : dpi > HIGHEST ? HIGHEST : dpi;
}

static int32_t ScreenDpi() {
  HDC screen = GetDC(nullptr);
  int32_t dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : BASE_DPI;
}

// A window with a scale of its own has its frame drawn with the metrics of
// that scale; elsewhere the system's metrics and scale are the ones that
// apply. A scale given by the caller (named) stands for the window's own
// where the platform has metrics for any scale; without them there is one
// scale only, the system's.
static CaptionMetrics CurrentMetrics(HWND window, int32_t named) {
  DpiForWindowFn windowDpi = ProcAs<DpiForWindowFn>(FunctionOnce(&dpiForWindow, "user32.dll", "GetDpiForWindow"));
  MetricForDpiFn metric = ProcAs<MetricForDpiFn>(FunctionOnce(&metricForDpi, "user32.dll", "GetSystemMetricsForDpi"));
  int32_t dpi = named > 0 && metric ? Bounded(named) : windowDpi ? static_cast<int32_t>(windowDpi(window)) : 0;
  CaptionMetrics m;
  if (dpi > 0 && metric) {
    m.cxSize = metric(SM_CXSIZE, dpi);
    m.cxFrame = metric(SM_CXFRAME, dpi);
    m.cxDlgFrame = metric(SM_CXDLGFRAME, dpi);
    m.cyFrame = metric(SM_CYFRAME, dpi);
    m.cyDlgFrame = metric(SM_CYDLGFRAME, dpi);
    m.cyCaption = metric(SM_CYCAPTION, dpi);
  } else {
    if (dpi <= 0) dpi = ScreenDpi();
    m.cxSize = GetSystemMetrics(SM_CXSIZE);
    m.cxFrame = GetSystemMetrics(SM_CXFRAME);
    m.cxDlgFrame = GetSystemMetrics(SM_CXDLGFRAME);
    m.cyFrame = GetSystemMetrics(SM_CYFRAME);
    m.cyDlgFrame = GetSystemMetrics(SM_CYDLGFRAME);
    m.cyCaption = GetSystemMetrics(SM_CYCAPTION);
  }
  m.dpi = Bounded(dpi);
  return m;
}

// The first layout at a scale measures the caption there (and makes that
// scale's images with it), so that the frame's exclusion, the drawing and
// the click tests all use the measured width from the first paint on. So on
// a first paint "BITMAPS were NULL" comes before "DrawButton for %x": the
// images are made here, before the drawing begins, not inside it.
//
// The extended style is read before the frame metrics: both are plain
// reads of the window and the system, and nothing between them can change
// the other, so the order has no effect.
bool ReadCaptionLayout(HWND window, CaptionLayout* layout) { return ReadCaptionLayoutWithin(window, nullptr, layout); }

bool ReadCaptionLayoutWithin(HWND window, const Rect* buttonBounds, CaptionLayout* layout, int32_t dpi) {
  RECT wr;
  if (!GetWindowRect(window, &wr)) return false;
  uint32_t style = static_cast<uint32_t>(GetWindowLongA(window, GWL_STYLE));
  // The extended style is read only when no minimize or maximize box decides.
  uint32_t exStyle = 0;
  if (!(style & (STYLE_MINIMIZEBOX | STYLE_MAXIMIZEBOX))) exStyle = static_cast<uint32_t>(GetWindowLongA(window, GWL_EXSTYLE));
  CaptionLayout l = ComputeCaptionLayout(style, exStyle, {wr.left, wr.top, wr.right, wr.bottom}, CurrentMetrics(window, dpi));
  if (buttonBounds) l = CompositorCaptionLayout(l, *buttonBounds);
  if (!PublishedImages(l.dpi)) {
    HDC dc = GetWindowDC(window);
    if (dc) {
      ImagesForDrawing(dc, l.dpi);
      ReleaseDC(window, dc);
    }
  }
  if (!ButtonFits(l, CurrentButtonSize(l.dpi))) return false;
  *layout = l;
  return true;
}

ButtonSize CurrentButtonSize(int32_t dpi) {
  const ButtonImages* images = PublishedImages(dpi);
  return ScaledButtonSize(dpi, images ? images->buttonWidth : 0, shared.buttonMargin);
}
Rect ButtonRect(const CaptionLayout& layout) { return ButtonRect(layout, CurrentButtonSize(layout.dpi)); }
Rect ButtonScreenRect(const CaptionLayout& layout) { return ButtonScreenRect(layout, CurrentButtonSize(layout.dpi)); }
Point MenuAnchor(const CaptionLayout& layout) { return MenuAnchor(layout, CurrentButtonSize(layout.dpi)); }
