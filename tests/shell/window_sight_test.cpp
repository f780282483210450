/*
 * Checks coveredBy, which takes a window's rectangle and the rectangles above it and tells whether
 * they hide it completely. The first test goes through single covers, seams, holes and mosaics.
 * The other two fix the edges of the rule: an empty window counts as covered, and one cut into too
 * many pieces counts as seen. Rectangles leave out their right and bottom edges, so two that share
 * a coordinate touch without a gap or an overlap.
 */
#include "shell/window_sight.h"

#include <gtest/gtest.h>

#include <vector>

namespace velquin {
namespace {

// Cuts the area into equal tiles, and leaves one out if its column and row both match the skip
// values; the default of -1 matches none. The division drops remainders, so the tiles fill the
// area only if its sides divide evenly, as 500 x 700 does into 50 x 70 tiles.
std::vector<Rect> grid(const Rect& area, int columns, int rows, int skipColumn = -1, int skipRow = -1) {
    std::vector<Rect> tiles;
    const int w = area.width() / columns, h = area.height() / rows;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            if (column != skipColumn || row != skipRow)
                tiles.push_back({area.left + column * w, area.top + row * h, area.left + (column + 1) * w,
                                 area.top + (row + 1) * h});
    return tiles;
}

TEST(WindowSight, AWindowIsCoveredOnlyWhenEveryPixelIs) {
    const Rect window{100, 100, 600, 800};
    struct Case {
        const char* what;
        std::vector<Rect> covers;
        bool covered;
    };
    // Most cases come in pairs that differ by very little. Halves meeting at 350 cover the window,
    // but starting the second at 351 leaves column 350 open; the hole likewise stays open while
    // column 300 is free.
    const Case cases[] = {
        {"nothing above it", {}, false},
        {"a window exactly over it", {window}, true},
        {"a larger window", {{0, 0, 1920, 1080}}, true},
        {"one window beside it", {{600, 100, 900, 800}}, false},
        {"two halves", {{100, 100, 350, 800}, {350, 100, 600, 800}}, true},
        {"two halves one pixel apart", {{100, 100, 350, 800}, {351, 100, 600, 800}}, false},
        {"two overlapping windows", {{0, 0, 400, 900}, {300, 50, 700, 850}}, true},
        {"all but the bottom row", {{100, 100, 600, 799}}, false},
        {"all but the right column", {{0, 0, 599, 2000}}, false},
        {"a hole in the middle", {{100, 100, 600, 400}, {100, 500, 600, 800}, {100, 400, 300, 500}, {301, 400, 600, 500}},
         false},
        {"the hole closed", {{100, 100, 600, 400}, {100, 500, 600, 800}, {100, 400, 300, 500}, {300, 400, 600, 500}},
         true},
        {"a 10 x 10 mosaic", grid(window, 10, 10), true},
        {"the mosaic less one tile", grid(window, 10, 10, 7, 3), false},
        {"empty windows", {{100, 100, 100, 800}, {100, 100, 600, 100}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(coveredBy(window, c.covers), c.covered) << c.what;
}

// One rectangle has no width and the other has its bottom above its top. Neither has a pixel to
// show, so both count as covered even with nothing above them.
TEST(WindowSight, ANothingWindowIsNeverSeen) {
    EXPECT_TRUE(coveredBy(Rect{10, 10, 10, 50}, {}));
    EXPECT_TRUE(coveredBy(Rect{10, 50, 40, 20}, {}));
}

// A window cut into more pieces than are worth tracking counts as seen: its countdowns keep
// moving, which costs a paint, never a countdown frozen in front of the user. A few pieces are
// followed to the end.
TEST(WindowSight, TooManyPiecesCountAsSeen) {
    // For 10 teeth the window is 20 wide and columns 0, 2, up to 18 are covered, which leaves 10
    // separate strips. The last rectangle then covers the whole window, so exact tracking would
    // answer true for any number of teeth.
    const auto combThenRest = [](int teeth) {
        const Rect window{0, 0, 2 * teeth, 100};
        std::vector<Rect> covers;
        for (int x = 0; x < 2 * teeth; x += 2)
            covers.push_back({x, 0, x + 1, 100}); // every other column: `teeth` pieces left open
        covers.push_back({0, 0, 2 * teeth, 100});
        return coveredBy(window, covers);
    };
    EXPECT_TRUE(combThenRest(10));
    // With 1000 strips the tracking stops early, so the answer is false although the last
    // rectangle hides everything.
    EXPECT_FALSE(combThenRest(1000));
}

} // namespace
} // namespace velquin
