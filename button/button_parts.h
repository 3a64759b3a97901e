// Within the caption button: what its files share. This process's button
// size and bitmaps are set up by the first drawing.
#ifndef TOVANA_BUTTON_PARTS_H
#define TOVANA_BUTTON_PARTS_H

#include <windows.h>

#include "../capture/registry.h"
#include "geometry.h"
#include "share_table.h"

extern LONG buttonHeight;
extern LONG buttonWidth;
enum {
  BITMAP_START_FILL,
  BITMAP_STOP_FILL,
  BITMAP_START_LEFT,
  BITMAP_STOP_LEFT,
  BITMAP_START_ARROW,
  BITMAP_STOP_ARROW,
  BITMAP_COUNT
};
extern HBITMAP buttonBitmaps[BITMAP_COUNT];

// Stores the window's next share state, then tells the host.
void ApplyShareStep(SubclassData* entry, ShareEvent event);
// Opens the arrow's menu and carries out the command chosen.
void DrawMenu(SubclassData* entry, const CaptionLayout& layout);

#endif
