// Within the caption button: what its files share.
#ifndef TOVANA_BUTTON_PARTS_H
#define TOVANA_BUTTON_PARTS_H

#include <windows.h>

#include "button.h"
#include "geometry.h"
#include "share_table.h"

enum {
  BITMAP_START_FILL,
  BITMAP_STOP_FILL,
  BITMAP_START_LEFT,
  BITMAP_STOP_LEFT,
  BITMAP_START_ARROW,
  BITMAP_STOP_ARROW,
  BITMAP_COUNT
};

// The button at one scale in this process: its six pieces and its width,
// made by the first layout at that scale. A record never changes once other
// threads can see it, and stays until the module leaves the process.
struct ButtonImages {
  int32_t dpi;
  int32_t buttonWidth;
  HBITMAP buttonBitmaps[BITMAP_COUNT];  // a piece that failed to load is null
  ButtonImages* next;
};

// The record of a scale, or none while nothing has been made there.
const ButtonImages* PublishedImages(int32_t dpi);
// The record to draw with at a scale: made (in the device context's format)
// if there is none yet, loaded again if the one there misses a piece. Null
// only when no record could be made at all.
const ButtonImages* ImagesForDrawing(HDC dc, int32_t dpi);

// The window's share state, through the store capture handed over
// (button.h); false when the window has no entry.
bool ReadShareState(HWND window, int32_t* state);
// Stores the window's next share state, then tells the host.
void ApplyShareStep(HWND window, ShareEvent event);
// Opens the arrow's menu and carries out the command chosen.
void DrawMenu(const CapturedWindow& captured, const CaptionLayout& layout);

#endif
