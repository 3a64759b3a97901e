// The caption button as a test program paints it itself, to compare with
// the screen: the library's three bitmap pieces put together (the fill
// stretched over the button, the left end, the arrow end flush right) over
// the row above the button taken from the screen's own shot; the caller
// draws the caption into the text rectangle with its own font and text.
// At 96 DPI; test_dpi works out the scaled button from its own formulas.
#ifndef TOVANAHOOK_BUTTON_PICTURE_H
#define TOVANAHOOK_BUTTON_PICTURE_H

#include "host_fixture.h"

const int kButtonHeight = 18;
const int kArrowEndWidth = 19;
const COLORREF kStopBorder = RGB(0xB1, 0x28, 0x03);
const COLORREF kStartBorder = RGB(0x50, 0x8E, 0x5A);

// The resource ids of a look's pieces, and its border's colour.
struct Pieces {
  int fill, left, arrow;
  COLORREF border;
};
const Pieces kStopPieces = {203, 205, 207, kStopBorder};
const Pieces kStartPieces = {202, 204, 206, kStartBorder};

using testlib::Picture;

inline HMODULE Library() { return GetModuleHandleA("tovanahook.dll"); }

// One of the library's bitmaps at (x, y): as it is, or stretched to `width`.
inline void Blit(HDC to, int x, int y, int id, bool stretch, int width) {
  HBITMAP piece = static_cast<HBITMAP>(LoadImageA(Library(), MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, 0));
  BITMAP info = {};
  GetObjectA(piece, sizeof info, &info);
  HDC from = CreateCompatibleDC(to);
  HGDIOBJ kept = SelectObject(from, piece);
  if (stretch)
    StretchBlt(to, x, y, width, info.bmHeight, from, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
  else
    BitBlt(to, x, y, info.bmWidth, info.bmHeight, from, 0, 0, SRCCOPY);
  SelectObject(from, kept);
  DeleteDC(from);
  DeleteObject(piece);
}

// The picture covers the button's columns and its rows plus the row above
// it, which the text rectangle includes; that row is taken from `screen`,
// the shot that the picture is compared with. *text is the caption's
// rectangle in the picture.
inline bool PaintPieces(const ExpectedButton& e, const Pieces& pieces, const testlib::Shot& screen, Picture* p,
                        RECT* text) {
  int width = e.rect.right - e.rect.left;
  if (!p->Create(width, kButtonHeight + 1)) return false;
  for (int x = 0; x < width; ++x) p->Set(x, 0, screen.At(e.rect.left + x, e.rect.top - 1));
  Blit(p->dc, 0, 1, pieces.fill, true, width);
  Blit(p->dc, 0, 1, pieces.left, false, 0);
  Blit(p->dc, width - kArrowEndWidth, 1, pieces.arrow, false, 0);
  int d = (e.captionHeight - kButtonHeight) / 2;
  int top = e.captionTop + d - 1 - (e.rect.top - 1);
  int bottom = e.captionTop + e.captionHeight - d - 1 - (e.rect.top - 1);
  *text = {4, top, width - kArrowEndWidth, bottom};
  return true;
}

#endif
