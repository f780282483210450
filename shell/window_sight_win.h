#pragma once
// How much of a top-level window anybody can see.
#include "session/app.h"

#include <windows.h>

namespace velquin {

// Unseen when minimised or hidden; Covered when the visible top-level windows above it hide its
// whole client area, or that area lies off every monitor; else Seen. Windows that may let it
// show through (layered, click-through, cloaked on another desktop) never count as covering.
// It asks about each window above, so it is for a few times a second, not every tick.
WindowSight windowSight(HWND hwnd);

} // namespace velquin
