// Paints the caption button into a window's title bar: a stretched fill, a
// left end and an arrow end, with the caption in white bold text.
#include "../module/module.h"
#include "../resources/resource.h"
#include "button.h"
#include "button_parts.h"
#include "language.h"

LONG buttonHeight = 18;
LONG buttonWidth = 90;
HBITMAP buttonBitmaps[BITMAP_COUNT];

enum { TEXT_BUFFER = 128 };

// Serialises the one-time load between threads of one process, so that two
// first drawings at once neither leak handles nor measure twice.
static volatile LONG loading;

static void LockLoading() {
  while (InterlockedExchange(&loading, 1)) Sleep(0);
}
static void UnlockLoading() { InterlockedExchange(&loading, 0); }

static bool AnyBitmapMissing() {
  for (HBITMAP b : buttonBitmaps)
    if (!b) return true;
  return false;
}

static void ReportLoadFailure() {
  DWORD error = GetLastError();
  char* text = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, error,
                 MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0, nullptr);
  Trace(" loadImage failed with error %d: %s", error, text);
  LocalFree(text);
}

// A retry after a partial failure releases the handles it already held
// before storing the new ones, so repeated retries leak nothing.
static void LoadAndMeasure(HDC dc) {
  static const int ids[BITMAP_COUNT] = {IDB_START_FILL, IDB_STOP_FILL,   IDB_START_LEFT,
                                        IDB_STOP_LEFT,  IDB_START_ARROW, IDB_STOP_ARROW};
  for (int i = 0; i < BITMAP_COUNT; ++i) {
    HBITMAP loaded = static_cast<HBITMAP>(LoadImageA(moduleInstance, MAKEINTRESOURCEA(ids[i]), IMAGE_BITMAP, 0, 0, 0));
    if (buttonBitmaps[i]) DeleteObject(buttonBitmaps[i]);
    buttonBitmaps[i] = loaded;
  }
  Trace("BITMAPS were NULL");
  if (!buttonBitmaps[BITMAP_START_FILL]) ReportLoadFailure();
  char start[TEXT_BUFFER] = {0};
  char stop[TEXT_BUFFER] = {0};
  LoadStringA(moduleInstance, IDS_START_SHARING, start, TEXT_BUFFER);
  LoadStringA(moduleInstance, IDS_STOP_SHARING, stop, TEXT_BUFFER);
  HFONT font = CreateButtonFont();
  HGDIOBJ kept = SelectObject(dc, font);
  const char* measured = lstrlenA(start) > lstrlenA(stop) ? start : stop;
  SIZE size = {0, 0};
  GetTextExtentPointA(dc, measured, lstrlenA(measured), &size);
  SelectObject(dc, kept);
  DeleteObject(font);
  buttonWidth = size.cx + 24;
}

static SIZE BitmapSize(HBITMAP bitmap) {
  BITMAP info = {};
  GetObjectA(bitmap, sizeof info, &info);
  return {info.bmWidth, info.bmHeight};
}

void DrawButton(HWND window, const CaptionLayout& layout, int32_t shareState) {
  Trace("DrawButton for %x", window);
  HDC dc = GetWindowDC(window);
  if (!dc) return;
  HDC memory = CreateCompatibleDC(dc);
  if (!memory) {
    ReleaseDC(window, dc);
    return;
  }
  if (AnyBitmapMissing()) {
    LockLoading();
    if (AnyBitmapMissing()) LoadAndMeasure(dc);
    UnlockLoading();
  }
  bool isShared = shareState == SHARED;
  HBITMAP fill = buttonBitmaps[isShared ? BITMAP_STOP_FILL : BITMAP_START_FILL];
  HBITMAP left = buttonBitmaps[isShared ? BITMAP_STOP_LEFT : BITMAP_START_LEFT];
  HBITMAP arrow = buttonBitmaps[isShared ? BITMAP_STOP_ARROW : BITMAP_START_ARROW];
  char caption[TEXT_BUFFER] = {0};
  LoadStringA(moduleInstance, isShared ? IDS_STOP_SHARING : IDS_START_SHARING, caption, TEXT_BUFFER);
  if (!fill || !left || !arrow) {
    Trace("ICONS ARE NULL");
  } else {
    Rect r = ButtonRect(layout);
    SIZE fs = BitmapSize(fill);
    HGDIOBJ keptBitmap = SelectObject(memory, fill);
    StretchBlt(dc, r.left, r.top, buttonWidth, buttonHeight, memory, 0, 0, fs.cx, fs.cy, SRCCOPY);
    SIZE ls = BitmapSize(left);
    SelectObject(memory, left);
    BitBlt(dc, r.left, r.top, ls.cx, ls.cy, memory, 0, 0, SRCCOPY);
    SIZE as = BitmapSize(arrow);
    SelectObject(memory, arrow);
    BitBlt(dc, r.right - as.cx, r.top, as.cx, as.cy, memory, 0, 0, SRCCOPY);

    int d = (layout.captionHeight - buttonHeight) / 2;
    RECT text = {r.left + 4, layout.captionRect.top + d - 1, r.right - as.cx, layout.captionRect.bottom - d - 1};
    SetTextColor(dc, 0xFFFFFF);
    HFONT font = CreateButtonFont();
    HGDIOBJ keptFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    DrawTextA(dc, caption, -1, &text, DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    SetBkMode(dc, OPAQUE);
    SelectObject(dc, keptFont);
    DeleteObject(font);
    SelectObject(memory, keptBitmap);
  }
  DeleteDC(memory);
  ReleaseDC(window, dc);
}

void StopButton() {
  static const int deleteOrder[BITMAP_COUNT] = {BITMAP_START_FILL, BITMAP_START_LEFT, BITMAP_START_ARROW,
                                                BITMAP_STOP_FILL,  BITMAP_STOP_LEFT,  BITMAP_STOP_ARROW};
  for (int i : deleteOrder)
    if (buttonBitmaps[i]) DeleteObject(buttonBitmaps[i]);
}
