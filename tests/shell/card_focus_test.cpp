#include "shell/card_focus.h"

#include <gtest/gtest.h>

namespace velquin {
namespace {

// Seven cards in three columns:   0 1 2 / 3 4 5 / 6
TEST(CardFocus, KeysMoveAlongTheGridAndStopAtItsEdges) {
    using enum FocusKey;
    struct Case {
        int current;
        FocusKey key;
        int count, columns, page;
        int expected;
    };
    const Case cases[] = {
        {4, Left, 7, 3, 2, 3},
        {3, Left, 7, 3, 2, 3},
        {0, Left, 7, 3, 2, 0},
        {1, Right, 7, 3, 2, 2},
        {2, Right, 7, 3, 2, 2},
        {6, Right, 7, 3, 2, 6},
        {4, Up, 7, 3, 2, 1},
        {1, Up, 7, 3, 2, 1},
        {2, Down, 7, 3, 2, 5},
        {4, Down, 7, 3, 2, 6},
        {5, Down, 7, 3, 2, 6},
        {6, Down, 7, 3, 2, 6},
        {5, Home, 7, 3, 2, 0},
        {1, End, 7, 3, 2, 6},
        // Pages move by the rows in view and keep the column as far as the cards reach.
        {1, PageDown, 7, 3, 1, 4},
        {1, PageDown, 7, 3, 5, 6},
        {2, PageDown, 7, 3, 1, 5},
        {6, PageUp, 7, 3, 1, 3},
        {5, PageUp, 7, 3, 9, 2},
        {0, PageUp, 7, 3, 1, 0},
        {0, PageDown, 4, 1, 2, 2},
        {3, PageDown, 4, 1, 2, 3},
        {2, PageDown, 4, 1, 0, 3},
        // A single column: up and down only.
        {0, Down, 4, 1, 2, 1},
        {0, Right, 4, 1, 2, 0},
        {3, Down, 4, 1, 2, 3},
        // No focus yet: End goes to the end, everything else to the first card.
        {-1, Down, 7, 3, 2, 0},
        {-1, Left, 7, 3, 2, 0},
        {-1, PageDown, 7, 3, 2, 0},
        {-1, End, 7, 3, 2, 6},
        // The list shrank under the focus; no cards at all.
        {9, Up, 7, 3, 2, 3},
        {9, Right, 7, 3, 2, 6},
        {0, Down, 0, 3, 2, -1},
        {-1, End, 0, 3, 2, -1},
        {1, Down, 2, 0, 2, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(moveCardFocus(c.current, c.key, c.count, c.columns, c.page), c.expected)
            << "from " << c.current << " key " << static_cast<int>(c.key) << " in " << c.count << "x"
            << c.columns << " page " << c.page;
}

TEST(CardFocus, PageIsTheWholeRowsBetweenTheListTopAndTheBottom) {
    const GridMetrics g = gridMetrics(Density::Super, 500, 700, false, 20, 96); // rows 122 apart from 86
    EXPECT_EQ(visibleRows(g, 700), 5);
    EXPECT_EQ(visibleRows(g, 86 + 122), 1);
    EXPECT_EQ(visibleRows(g, 150), 1);
    EXPECT_EQ(visibleRows(gridMetrics(Density::Super, 500, 1400, false, 20, 192), 1400), 5);
}

TEST(CardFocus, ScrollMovesOnlyAsFarAsTheFocusedCardNeeds) {
    // One column of 20 cards 110 high, 12 apart, the list from y 86 in a 700-high window: 614
    // rows of list in view, at most 1832 of scroll.
    const GridMetrics one = gridMetrics(Density::Super, 500, 700, false, 20, 96);
    ASSERT_EQ(one.columns, 1);
    ASSERT_EQ(one.maxScroll, 1832);
    // Three columns of the same 20 cards.
    const GridMetrics three = gridMetrics(Density::Super, 1200, 700, false, 20, 96);
    ASSERT_EQ(three.columns, 3);
    struct Case {
        const GridMetrics& g;
        int index, scrollY, height, expected;
    };
    const Case cases[] = {
        {one, 0, 0, 700, 0},        // in view
        {one, 4, 0, 700, 0},        // the last whole card in view
        {one, 5, 0, 700, 118},      // just below: its bottom and one gap come into view
        {one, 2, 300, 700, 232},    // above: its top less one gap
        {one, 0, 300, 700, 0},      // the first card: the top of the list
        {one, 19, 0, 700, 1826},    // the last card
        {one, 10, 1000, 700, 1000}, // already in view: nothing moves
        {one, -1, 5000, 700, 1832}, // no focus: only the clamp
        {three, 7, 0, 700, 0},      // row 2 of three columns
        {three, 19, 0, 700, 240},   // row 6, the last
        {three, 3, 500, 700, 110},  // row 1, from below
    };
    for (const Case& c : cases)
        EXPECT_EQ(scrollToShowCard(c.g, c.index, c.scrollY, c.height), c.expected)
            << "card " << c.index << " from " << c.scrollY;

    // A view lower than a card shows the card's top.
    const GridMetrics low = gridMetrics(Density::Super, 500, 150, false, 20, 96);
    EXPECT_EQ(scrollToShowCard(low, 3, 0, 150), 3 * 122 - 12);
    EXPECT_EQ(scrollToShowCard(low, 3, 3 * 122 + 20, 150), 3 * 122 - 12);
}

} // namespace
} // namespace velquin
