#pragma once
// The quick-pick window's picture: the search box's frame, the matching codes as compact rows
// (icon, name, account, code, a small countdown), the selected row in the theme's focus colour,
// or the notice and the button to the main window when there is nothing to pick.
#include "render/quick_pick.h"

#include <windows.h>

namespace velquin {

// Paints the whole client area (layout.width x layout.height) into `dc`; the search box's edit
// control paints itself over its place.
void paintQuickPick(App& app, HDC dc, const QuickPickLayout& layout, const QuickPickView& view,
                    const ItemList& matches, int dpi);

} // namespace velquin
