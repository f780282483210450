#pragma once
// The "Copied" mark on the main window: put on the copied card, and taken off by a timer of its
// own when its time is up (nothing runs for it between the two but the repaints).
#include "session/app.h"

#include <windows.h>

namespace velquin {

inline constexpr UINT_PTR kCopyMarkTimer = 11;

// The card of `item` wears the mark over the code copied; the window repaints it.
void showCopyMark(App& app, const ItemRef& item, CopyWhich which);

// kCopyMarkTimer: the mark goes when it is due (the card repaints without it), or the timer
// waits on for a mark put on since.
void onCopyMarkTimer(App& app);

} // namespace velquin
