#include "shell/card_focus.h"

#include <algorithm>

namespace velquin {

int moveCardFocus(int current, FocusKey key, int count, int columns, int pageRows) {
    if (count <= 0) return -1;
    if (current < 0) return key == FocusKey::End ? count - 1 : 0;
    columns = std::max(1, columns);
    pageRows = std::max(1, pageRows);
    current = std::min(current, count - 1);
    const int row = current / columns, column = current % columns;
    const int lastRow = (count - 1) / columns;
    // The card in `column` of row `r`, or the last card when that row stops short of the column.
    const auto at = [&](int r) { return std::min(r * columns + column, count - 1); };
    switch (key) {
    case FocusKey::Left: return column > 0 ? current - 1 : current;
    case FocusKey::Right: return column + 1 < columns && current + 1 < count ? current + 1 : current;
    case FocusKey::Up: return row > 0 ? current - columns : current;
    case FocusKey::Down: return row < lastRow ? at(row + 1) : current;
    case FocusKey::Home: return 0;
    case FocusKey::End: return count - 1;
    case FocusKey::PageUp: return at(std::max(0, row - pageRows));
    case FocusKey::PageDown: return at(std::min(lastRow, row + pageRows));
    }
    return current;
}

int visibleRows(const GridMetrics& g, int height) {
    const int pitch = g.cardHeight + g.gap;
    if (pitch <= 0) return 1;
    return std::max(1, (height - g.listTop) / pitch);
}

int scrollToShowCard(const GridMetrics& g, int index, int scrollY, int height) {
    const int maxScroll = std::max(0, g.maxScroll);
    int y = std::clamp(scrollY, 0, maxScroll);
    if (index < 0) return y;
    const int columns = std::max(1, g.columns);
    const int top = (index / columns) * (g.cardHeight + g.gap); // in list coordinates
    const int bottom = top + g.cardHeight;
    const int view = height - g.listTop;
    // A view shorter than a card shows the card's top, where its title and code are.
    if (top < y || view < g.cardHeight)
        y = top - g.gap;
    else if (bottom > y + view)
        y = bottom + g.gap - view;
    return std::clamp(y, 0, maxScroll);
}

} // namespace velquin
