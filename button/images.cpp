// The button's pieces and width at each scale, made once per scale and
// process. A record is built whole by one thread and then published with a
// single pointer exchange at the head of a list: a thread that reads the list
// sees a record completely or not at all, and since a published record is
// never changed or freed while the module is in the process, a thread may
// keep drawing with the pieces it found while another publishes newer ones.
#include <string.h>

#include "../module/module.h"
#include "../resources/resource.h"
#include "button.h"
#include "button_parts.h"
#include "language.h"
#include "pieces.h"
#include "texts.h"

enum { LARGEST_PIECE = 32 };

static void* volatile imagesHead;  // the newest record first

static const int pieceIds[BITMAP_COUNT] = {IDB_START_FILL, IDB_STOP_FILL,   IDB_START_LEFT,
                                           IDB_STOP_LEFT,  IDB_START_ARROW, IDB_STOP_ARROW};
static const PieceKind pieceKinds[BITMAP_COUNT] = {PIECE_FILL, PIECE_FILL,  PIECE_LEFT,
                                                   PIECE_LEFT, PIECE_ARROW, PIECE_ARROW};

static ButtonImages* Head() { return static_cast<ButtonImages*>(Published(&imagesHead)); }

static ButtonImages* Find(ButtonImages* from, int32_t dpi) {
  for (; from; from = from->next)
    if (from->dpi == dpi) return from;
  return nullptr;
}

const ButtonImages* PublishedImages(int32_t dpi) { return Find(Head(), dpi); }

static bool Complete(const ButtonImages* images) {
  for (HBITMAP b : images->buttonBitmaps)
    if (!b) return false;
  return true;
}

static void Release(ButtonImages* images) {
  static const int deleteOrder[BITMAP_COUNT] = {BITMAP_START_FILL, BITMAP_START_LEFT, BITMAP_START_ARROW,
                                                BITMAP_STOP_FILL,  BITMAP_STOP_LEFT,  BITMAP_STOP_ARROW};
  for (int i : deleteOrder)
    if (images->buttonBitmaps[i]) DeleteObject(images->buttonBitmaps[i]);
  HeapFree(GetProcessHeap(), 0, images);
}

static void ReportLoadFailure() {
  DWORD error = GetLastError();
  char* text = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, error,
                 MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0, nullptr);
  Trace(" loadImage failed with error %d: %s", error, text);
  LocalFree(text);
}

// The resource's own pixels (a 24-bit image, as resources/bitmaps.py writes
// them), as 0x00RRGGBB from the top row down.
static bool ReadPiece(int id, uint32_t* pixels, int32_t* width, int32_t* height) {
  HRSRC found = FindResourceA(moduleInstance, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2));  // RT_BITMAP
  HGLOBAL loaded = found ? LoadResource(moduleInstance, found) : nullptr;
  const BITMAPINFOHEADER* header = loaded ? static_cast<const BITMAPINFOHEADER*>(LockResource(loaded)) : nullptr;
  if (!header) return false;
  DWORD size = SizeofResource(moduleInstance, found);
  int32_t w = header->biWidth, h = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  if (size < sizeof *header || header->biSize < sizeof *header || header->biBitCount != 24 ||
      header->biCompression != BI_RGB || w < 1 || h < 1 || w > LARGEST_PIECE || h > LARGEST_PIECE)
    return false;
  uint32_t stride = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
  if (size < header->biSize + stride * h) return false;
  const BYTE* bits = reinterpret_cast<const BYTE*>(header) + header->biSize;
  for (int32_t y = 0; y < h; ++y) {
    const BYTE* row = bits + stride * (header->biHeight > 0 ? h - 1 - y : y);
    for (int32_t x = 0; x < w; ++x)
      pixels[y * w + x] = row[3 * x] | (row[3 * x + 1] << 8) | (static_cast<uint32_t>(row[3 * x + 2]) << 16);
  }
  *width = w;
  *height = h;
  return true;
}

// The pieces are device-independent sections, not bitmaps of the device's
// format: a drawing selects each of them into its memory context, and under
// Wine selecting a device bitmap costs a round trip each time (measured: 25
// to 50 µs a selection against 2.5 µs for a section, four selections a
// drawing, most of a drawing's cost). The pixels blitted are the same.
//
// One piece made for dpi.
static HBITMAP ScaledPiece(HDC dc, int index, int32_t dpi) {
  uint32_t image[LARGEST_PIECE * LARGEST_PIECE];
  int32_t w, h, sw, sh;
  if (!ReadPiece(pieceIds[index], image, &w, &h)) return nullptr;
  ScaledPieceSize(pieceKinds[index], w, h, dpi, &sw, &sh);
  uint32_t* scaled = static_cast<uint32_t*>(HeapAlloc(GetProcessHeap(), 0, sizeof(uint32_t) * sw * sh));
  if (!scaled) return nullptr;
  ScalePiece(pieceKinds[index], image, w, h, scaled, sw, sh, LineWidth(dpi));
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = sw;
  info.bmiHeader.biHeight = -sh;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap && bits) memcpy(bits, scaled, sizeof(uint32_t) * sw * sh);
  HeapFree(GetProcessHeap(), 0, scaled);
  return bitmap;
}

// At 96 DPI the pieces are the resources as they are.
static void LoadPieces(HDC dc, int32_t dpi, HBITMAP* bitmaps) {
  for (int i = 0; i < BITMAP_COUNT; ++i)
    bitmaps[i] = dpi == BASE_DPI ? static_cast<HBITMAP>(LoadImageA(moduleInstance, MAKEINTRESOURCEA(pieceIds[i]),
                                                                   IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION))
                                 : ScaledPiece(dc, i, dpi);
}

// The caption that gives the button its width, in the font of dpi: the
// start caption if it has more characters, else the stop caption. The other
// one, when wider, ends in an ellipsis.
static int32_t MeasureCaptions(HDC dc, int32_t dpi) {
  WCHAR start[BUTTON_TEXT_CHARS] = {0};
  WCHAR stop[BUTTON_TEXT_CHARS] = {0};
  LoadStringW(moduleInstance, IDS_START_SHARING, start, BUTTON_TEXT_CHARS);
  LoadStringW(moduleInstance, IDS_STOP_SHARING, stop, BUTTON_TEXT_CHARS);
  const WCHAR* measured = MeasuresStartCaption(lstrlenW(start), lstrlenW(stop)) ? start : stop;
  HFONT font = CreateButtonFont(dpi);
  HGDIOBJ kept = SelectObject(dc, font);
  SIZE size = {0, 0};
  GetTextExtentPoint32W(dc, measured, lstrlenW(measured), &size);
  SelectObject(dc, kept);
  DeleteObject(font);
  return size.cx;
}

// A new record, seen by no other thread yet. A scale that already has a
// width keeps it: the width is measured once per scale and process.
static ButtonImages* Build(HDC dc, int32_t dpi, int32_t knownWidth) {
  ButtonImages* images = static_cast<ButtonImages*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof *images));
  if (!images) return nullptr;
  images->dpi = dpi;
  LoadPieces(dc, dpi, images->buttonBitmaps);
  Trace("BITMAPS were NULL");
  if (!images->buttonBitmaps[BITMAP_START_FILL]) ReportLoadFailure();
  images->buttonWidth = knownWidth ? knownWidth : MeasuredButtonWidth(MeasureCaptions(dc, dpi), dpi);
  return images;
}

// Publishes a record that is complete, or the first one of its scale (which
// gives the scale its width). A record that brings nothing new, because
// another thread published as good a one meanwhile, is released before
// anyone else has seen it, and that thread's record is used instead.
static const ButtonImages* Publish(ButtonImages* built) {
  for (;;) {
    ButtonImages* head = Head();
    ButtonImages* there = Find(head, built->dpi);
    if (there && (Complete(there) || !Complete(built))) {
      Release(built);
      return there;
    }
    // Two first records of a scale may have been measured by threads of
    // different locales: the width published first stays the scale's.
    if (there) built->buttonWidth = there->buttonWidth;
    built->next = head;
    if (PublishOver(&imagesHead, head, built)) return built;
  }
}

const ButtonImages* ImagesForDrawing(HDC dc, int32_t dpi) {
  ButtonImages* found = Find(Head(), dpi);
  if (found && Complete(found)) return found;
  ButtonImages* built = Build(dc, dpi, found ? found->buttonWidth : 0);
  if (!built) return found;
  return Publish(built);
}

// Detach: no thread of the process runs the button's code any more.
void StopButton() {
  ButtonImages* images = static_cast<ButtonImages*>(InterlockedExchangePointer(&imagesHead, nullptr));
  while (images) {
    ButtonImages* next = images->next;
    Release(images);
    images = next;
  }
}
