// Paints the caption button into a window's title bar: a stretched fill, a
// left end and an arrow end, with the caption in white bold text, all at the
// scale that applies to the window.
#include "../module/module.h"
#include "../resources/resource.h"
#include "button.h"
#include "button_parts.h"
#include "language.h"
#include "texts.h"

// A bitmap can be selected into one device context at a time: of two
// threads that draw a button at once, one would find its selections refused
// and blit whatever its memory context held before (black, seen under Wine
// with six threads drawing their first buttons). The pieces are used by one
// drawing at a time, for the three blits only; nothing in between sends a
// message or waits; the lock needs no start or stop.
static SRWLOCK piecesLock = SRWLOCK_INIT;
static void TakePieces() { AcquireSRWLockExclusive(&piecesLock); }
static void GiveBackPieces() { ReleaseSRWLockExclusive(&piecesLock); }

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
  const ButtonImages* images = ImagesForDrawing(dc, layout.dpi);
  bool isShared = shareState == SHARED;
  HBITMAP fill = nullptr, left = nullptr, arrow = nullptr;
  if (images) {
    fill = images->buttonBitmaps[isShared ? BITMAP_STOP_FILL : BITMAP_START_FILL];
    left = images->buttonBitmaps[isShared ? BITMAP_STOP_LEFT : BITMAP_START_LEFT];
    arrow = images->buttonBitmaps[isShared ? BITMAP_STOP_ARROW : BITMAP_START_ARROW];
  }
  WCHAR caption[BUTTON_TEXT_CHARS] = {0};
  LoadStringW(moduleInstance, isShared ? IDS_STOP_SHARING : IDS_START_SHARING, caption, BUTTON_TEXT_CHARS);
  if (!fill || !left || !arrow) {
    Trace("ICONS ARE NULL");
  } else {
    // Read once for the whole drawing. The record drawn with has the width
    // of its scale, which the first record published there fixed.
    ButtonSize size = CurrentButtonSize(layout.dpi);
    Rect r = ButtonRect(layout, size);
    // Each piece's size is read just before it is selected rather than just
    // after, and the memory context's own bitmap goes back before the text
    // is drawn rather than after: the size of a bitmap does not depend on
    // where it is selected, and the text is drawn into the window's context,
    // not the memory one, so neither order shows in a pixel.
    TakePieces();
    SIZE fs = BitmapSize(fill);
    HGDIOBJ keptBitmap = SelectObject(memory, fill);
    StretchBlt(dc, r.left, r.top, size.width, size.height, memory, 0, 0, fs.cx, fs.cy, SRCCOPY);
    SIZE ls = BitmapSize(left);
    SelectObject(memory, left);
    BitBlt(dc, r.left, r.top, ls.cx, ls.cy, memory, 0, 0, SRCCOPY);
    SIZE as = BitmapSize(arrow);
    SelectObject(memory, arrow);
    BitBlt(dc, r.right - as.cx, r.top, as.cx, as.cy, memory, 0, 0, SRCCOPY);
    SelectObject(memory, keptBitmap);
    GiveBackPieces();

    Rect t = ButtonTextRect(layout, size, as.cx);
    RECT text = {t.left, t.top, t.right, t.bottom};
    SetTextColor(dc, 0xFFFFFF);
    HFONT font = CreateButtonFont(layout.dpi);
    HGDIOBJ keptFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, caption, -1, &text, DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    SetBkMode(dc, OPAQUE);
    SelectObject(dc, keptFont);
    DeleteObject(font);
  }
  DeleteDC(memory);
  ReleaseDC(window, dc);
}
