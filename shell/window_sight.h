#pragma once
// Whether anybody can see the main window's countdowns, worked out from rectangles alone.
#include "session/handles.h"

#include <span>

namespace velquin {

// True when the rectangles `covers` together hide every pixel of `target` (an empty target is
// hidden). Gives up and says false once the part left uncovered has split into more pieces than
// are worth tracking: a window taken for seen only costs its countdowns' paint.
bool coveredBy(const Rect& target, std::span<const Rect> covers);

} // namespace velquin
