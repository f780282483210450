#pragma once
// The keyboard focus among the cards of the main screen: where each navigation key takes it in a
// grid read row by row, and how far the list scrolls so the focused card is seen whole. The
// focus is an index into the cards as shown (the search filter applied); -1 means none yet.
#include "render/card_layout.h"

namespace velquin {

enum class FocusKey { Left, Right, Up, Down, Home, End, PageUp, PageDown };

// The focus after `key` among `count` cards laid out in `columns` columns, of which `pageRows`
// rows fit the view. Keys never wrap: an arrow against an edge keeps the focus where it is.
// Down into a shorter last row, and a page past either end, land in the same column as far as
// the cards reach. Without a focus yet, End takes the last card and every other key the first;
// a focus beyond a list that has since shrunk counts as being on its last card.
int moveCardFocus(int current, FocusKey key, int count, int columns, int pageRows);

// Whole rows of cards that fit between the list's top and the bottom of a client area `height`
// tall; at least 1, so a page always moves.
int visibleRows(const GridMetrics& g, int height);

// The scroll position that shows card `index` whole (with one gap of air against the list's top
// and bottom when there is room), moving the list as little as possible: unchanged when the card
// is already in view. Clamped to 0..g.maxScroll.
int scrollToShowCard(const GridMetrics& g, int index, int scrollY, int height);

} // namespace velquin
