// Caption button: what the other subsystems may call.
#ifndef TOVANA_BUTTON_H
#define TOVANA_BUTTON_H

#include "../capture/registry.h"
#include "../module/module.h"
#include "geometry.h"
#include "language.h"

void DrawButton(HWND window, const CaptionLayout& layout);
void DrawMenu(const CaptionLayout& layout, HWND window);
LRESULT HandleButton(SubclassData* entry, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT HandleButtonForParent(SubclassData* entry, UINT message, WPARAM wParam, LPARAM lParam);

#endif
