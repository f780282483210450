// The rules of the main screen that need no device context.
#include "render/card_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace velquin {
namespace {

// The split falls at half the digit count rounded down, so an odd digit goes to the right half:
// seven digits give 3 + 4, five give 2 + 3. Separators inside the code are dropped before
// grouping. The Arabic-Indic case holds three digits in six bytes; a split by bytes would cut the
// second digit in two, so that text must come back as it is.
TEST(CodeText, GroupsTheDigitsInTwoHalvesAndLeavesShortCodesAlone) {
    struct Case {
        const char* code;
        const char* shown;
    } cases[] = {
        {"123456", "123 456"}, {"12345678", "1234 5678"}, {"1234567", "123 4567"}, {"12345", "12 345"},
        {"12", "12"},          {"a1", "a1"},               {"123-456", "123 456"},  {"1 2 3 4 5 6", "123 456"},
        {"", ""},              {"\xd9\xa1\xd9\xa2\xd9\xa3", "\xd9\xa1\xd9\xa2\xd9\xa3"}, // Arabic-Indic digits
    };
    for (const Case& c : cases)
        EXPECT_EQ(codeText(c.code, false), c.shown) << c.code;
    // Hiding gives the same six bullets for a full code and for an empty one, so the mask does not
    // depend on what the item holds.
    EXPECT_EQ(codeText("123456", true), "\u2022\u2022\u2022 \u2022\u2022\u2022");
    EXPECT_EQ(codeText("", true), "\u2022\u2022\u2022 \u2022\u2022\u2022");
}

// A usable colour is a hash and six hex digits once the blanks around it are gone, and its letter
// case is kept. No hash, a digit too few or a letter beyond F falls back to the theme's progress
// colour.
TEST(AnimationColor, TakesOnlyAWellFormedTrimmedColourElseTheThemeProgress) {
    const Theme theme;
    struct Case {
        Json color;
        std::string expected;
    } cases[] = {
        {" #22AA88 ", "#22AA88"}, {"#22aa88", "#22aa88"}, {"22AA88", theme.Progress},
        {"#22AA8", theme.Progress}, {"#22AG88", theme.Progress}, {nullptr, theme.Progress}, {"", theme.Progress},
    };
    for (const Case& c : cases) {
        Item item = Json::object();
        // A null in the table stands for an item without the key, so the key is left out rather
        // than stored as null.
        if (!c.color.is_null()) item["color"] = c.color;
        EXPECT_EQ(animationColor(item, theme), c.expected) << c.color.dump();
    }
}

// The three widths fall in three bands: 600 takes the full measures, 569 the narrower ones and 347
// the narrowest. The stopwatch and the corner depend on the density alone, so they repeat across
// the bands.
TEST(CardParams, NarrowCardsTakeTheNarrowColumnsIconsAndInsets) {
    struct Case {
        Density density;
        int width, inset, icon, column, next, stopwatch, corner;
    } cases[] = {
        {Density::Super, 600, 14, 52, 96, 12, 44, 14},     {Density::Standard, 600, 20, 72, 108, 13, 64, 18},
        {Density::Compact, 600, 16, 60, 100, 12, 54, 16},  {Density::Super, 569, 14, 52, 92, 12, 44, 14},
        {Density::Standard, 569, 16, 64, 100, 13, 64, 18}, {Density::Compact, 569, 14, 56, 96, 12, 54, 16},
        {Density::Super, 347, 12, 44, 82, 11, 44, 14},     {Density::Standard, 347, 12, 52, 90, 11, 64, 18},
        {Density::Compact, 347, 12, 48, 86, 11, 54, 16},
    };
    for (const Case& c : cases) {
        const CardParams p = cardParams(c.density, c.width, false, 96);
        EXPECT_EQ(p.inset, c.inset) << rowOf(c.density).name << c.width;
        EXPECT_EQ(p.iconSize, c.icon) << rowOf(c.density).name << c.width;
        EXPECT_EQ(p.column, c.column) << rowOf(c.density).name << c.width;
        EXPECT_EQ(p.nextSize, c.next) << rowOf(c.density).name << c.width;
        EXPECT_EQ(p.stopwatch, c.stopwatch) << rowOf(c.density).name << c.width;
        EXPECT_EQ(p.corner, c.corner) << rowOf(c.density).name << c.width;
        // The lift belongs to the progress style, the third argument; with a stopwatch nothing is
        // moved up to make room for a bar.
        EXPECT_EQ(p.lift, 0);
    }
    EXPECT_EQ(cardParams(Density::Super, 468, true, 96).lift, 9);
    EXPECT_EQ(cardParams(Density::Standard, 468, true, 96).lift, 14);
    EXPECT_EQ(cardParams(Density::Compact, 468, true, 96).lift, 13);
    // At 192 DPI every measure doubles, and the narrow rules apply to the scaled width.
    const CardParams twice = cardParams(Density::Super, 2 * 569, false, 192);
    // 1138 pixels at 192 DPI count as 569, so the column is 2 x 92 = 184. Comparing the raw 1138
    // with the limits would pick the wide column and give 2 x 96 = 192.
    EXPECT_EQ(twice.column, 184);
    EXPECT_EQ(twice.iconSize, 104);
}

TEST(CardGeometry, SuperCardOf468By110MatchesTheWorkedExample) {
    const int x = 16, y = 86;
    const CardParams p = cardParams(Density::Super, 468, false, 96);
    const CardFrame f = cardFrame(p, x, y, 468, 110);
    EXPECT_EQ(f.card, (Rect{x, y, x + 468, y + 110}));
    EXPECT_EQ(f.strip, (Rect{x + 1, y + 4, x + 7, y + 106}));
    // The icon is centred in the card's height: (110 - 52) / 2 = 29.
    EXPECT_EQ(f.icon, (Rect{x + 14, y + 29, x + 66, y + 81}));
    // Inset 14, icon 52 and a gap of 12 make 78. From the right, 468 - 14 = 454 ends the content,
    // and the column of 92 with another gap of 12 leaves the text 350, hence 350 - 78 = 272
    // available.
    EXPECT_EQ(f.textLeft, x + 78);
    EXPECT_EQ(f.contentRight, x + 454);
    EXPECT_EQ(f.textRight, x + 350);
    EXPECT_EQ(f.available, 272);
    // The text block is 75 high, and (110 - 75) / 2 = 17.5 is taken down to 17.
    EXPECT_EQ(f.blockTop, y + 17);
    const CardLines lines = cardLines(p, f, 28);
    // With a code size of 28 the lines fill the block exactly: title 20, gap 4, account 16, gap 4,
    // code 31, together 75.
    EXPECT_EQ(lines.title, (Rect{x + 78, y + 17, x + 350, y + 37}));
    EXPECT_EQ(lines.account, (Rect{x + 78, y + 41, x + 350, y + 57}));
    EXPECT_EQ(lines.code, (Rect{x + 78, y + 61, x + 350, y + 92}));
    // Stopwatch centre: (D - 44 / 2, BT + 44 / 2).
    EXPECT_EQ(f.contentRight - p.stopwatch / 2, x + 432);
    EXPECT_EQ(f.blockTop + p.stopwatch / 2, y + 39);
    // A smaller code line leaves more spare room: the account moves down, the code line ends at BT + U.
    const CardLines small = cardLines(p, f, 12);
    EXPECT_EQ(small.code.bottom, y + 17 + 75);
    EXPECT_EQ(small.code.top, y + 92 - 13);

    // Progress style lifts the icon and the block by 9; the bar runs 4 px high from IX to D.
    const CardParams lifted = cardParams(Density::Super, 468, true, 96);
    const CardFrame g = cardFrame(lifted, x, y, 468, 110);
    EXPECT_EQ(g.icon.top, y + 20);
    EXPECT_EQ(g.blockTop, y + 8);
    // The bar spans the content width, 454 - 14 = 440, which is the full length that progressFill
    // scales by the fraction.
    EXPECT_EQ(g.progressTrack, (Rect{x + 14, y + 96, x + 454, y + 100}));
    EXPECT_EQ(progressFill(g, 1.0), 440);
    EXPECT_EQ(progressFill(g, 0.5), 220);
    // 0.0009 of 440 is about 0.4 of a pixel, so nothing is filled; a negative fraction also counts
    // as none.
    EXPECT_EQ(progressFill(g, 0.0009), 0);
    EXPECT_EQ(progressFill(g, -1), 0);
}

// The worked example at 144 DPI: the card 1.5 times as large, every part 1.5 times as far in
// (to the nearest pixel), so nothing moves relative to the rest.
TEST(CardGeometry, SuperCardAt144DpiIsTheWorkedExampleTimesOneAndAHalf) {
    // The origin is scaled too: 16 x 1.5 = 24 and 86 x 1.5 = 129.
    const int x = 24, y = 129;
    const CardParams p = cardParams(Density::Super, 702, false, 144);
    const CardFrame f = cardFrame(p, x, y, 702, 165);
    EXPECT_EQ(f.strip, (Rect{x + 2, y + 6, x + 11, y + 159}));
    // The icon is centred in the scaled card: (165 - 78) / 2 = 43, half a pixel above 1.5 x 29.
    EXPECT_EQ(f.icon, (Rect{x + 21, y + 43, x + 99, y + 121}));
    EXPECT_EQ(f.textLeft, x + 117);
    EXPECT_EQ(f.contentRight, x + 681);
    EXPECT_EQ(f.textRight, x + 525);
    // The block of 75 becomes 112.5, rounded to 113, and (165 - 113) / 2 = 26.
    EXPECT_EQ(f.blockTop, y + 26);
    const CardLines lines = cardLines(p, f, 42);
    EXPECT_EQ(lines.title, (Rect{x + 117, y + 26, x + 525, y + 56}));
    // The code line ends at the block's own bottom, 26 + 113 = 139, one pixel below 1.5 x 92 =
    // 138, because the block's height is rounded before it is placed.
    EXPECT_EQ(lines.code, (Rect{x + 117, y + 92, x + 525, y + 139}));
    EXPECT_EQ(p.stopwatch, 66);
}

// The arguments are the box's left, top and side, then the picture's width and height. The longer
// side fills the box and the shorter is centred: 64 x 32 in 60 becomes 60 x 30 with 15 above. A
// picture with a zero side has no proportions to keep and takes the whole box.
TEST(CardGeometry, IconsKeepTheirProportionsCentredInTheBox) {
    EXPECT_EQ(fitIcon(0, 0, 60, 64, 64), (Rect{0, 0, 60, 60}));
    EXPECT_EQ(fitIcon(0, 0, 60, 64, 32), (Rect{0, 15, 60, 45}));
    EXPECT_EQ(fitIcon(10, 20, 60, 32, 64), (Rect{25, 20, 55, 80}));
    EXPECT_EQ(fitIcon(0, 0, 60, 0, 5), (Rect{0, 0, 60, 60}));
    EXPECT_EQ(fitIcon(0, 0, 60, 1000, 1), (Rect{0, 29, 60, 30})); // never thinner than one pixel
}

TEST(Stopwatch, MeasuresForTheThreeSizes) {
    struct Case {
        int size, inset, ring, disc, hole, font, pen;
    } cases[] = {{44, 2, 4, 40, 32, 12, 4}, {64, 2, 6, 60, 48, 17, 7}, {54, 2, 5, 50, 40, 15, 6}};
    // The parts nest: the disc is the size less the inset on both sides, 44 - 2 x 2 = 40, and the
    // hole is the disc less the ring on both sides, 40 - 2 x 4 = 32.
    for (const Case& c : cases) {
        const StopwatchMeasures m = stopwatchMeasures(c.size, 96);
        EXPECT_EQ(m.inset, c.inset) << c.size;
        EXPECT_EQ(m.ring, c.ring) << c.size;
        EXPECT_EQ(m.disc, c.disc) << c.size;
        EXPECT_EQ(m.hole, c.hole) << c.size;
        EXPECT_EQ(m.fontSize, c.font) << c.size;
        EXPECT_EQ(m.legacyPen, c.pen) << c.size;
    }
}

// The third argument is a diameter, so 40 puts the arc 20 from the centre. The points are the
// centre, then one more arc point than there are segments: 160 segments make 162 points, and a
// quarter turn is 40 segments on from index 1, at index 41.
TEST(Stopwatch, SectorSegmentsAndCapsFollowTheFraction) {
    const Sector full = sectorPolygon(100, 100, 40, 1.0);
    EXPECT_EQ(full.segments, 160);
    EXPECT_EQ(full.count, 162);
    EXPECT_EQ(full.points[0], (Point{100, 100}));
    EXPECT_EQ(full.points[1], (Point{100, 80}));   // twelve o'clock
    EXPECT_EQ(full.points[41], (Point{120, 100})); // a quarter on, clockwise: three o'clock
    EXPECT_EQ(full.points[161], (Point{100, 80})); // closed
    EXPECT_FALSE(ringCaps(100, 100, stopwatchMeasures(44, 96), 1.0));

    const Sector few = sectorPolygon(100, 100, 40, 0.01);
    // 0.01 of 160 segments would be fewer than two, too coarse for an arc, so the count is held at
    // a minimum of 8.
    EXPECT_EQ(few.segments, 8);
    EXPECT_EQ(few.count, 10);
    EXPECT_TRUE(ringCaps(100, 100, stopwatchMeasures(44, 96), 0.01));

    // Below a small threshold there is neither a sector nor caps, and callers get a count of zero
    // rather than a degenerate polygon.
    EXPECT_EQ(sectorPolygon(100, 100, 40, 0.0005).count, 0);
    EXPECT_EQ(sectorPolygon(100, 100, 40, -3).count, 0);
    EXPECT_EQ(sectorPolygon(100, 100, 40, 7).segments, 160); // clamped to 1
    EXPECT_FALSE(ringCaps(100, 100, stopwatchMeasures(44, 96), 0.0005));

    // Half way: the start cap sits on the ring at twelve o'clock, the end cap at six.
    const auto caps = ringCaps(100, 100, stopwatchMeasures(44, 96), 0.5);
    // The checks below read through the optional, so an empty one must end the test here.
    ASSERT_TRUE(caps);
    EXPECT_EQ(caps->size, 4);
    // Caps are placed by their top left corner. The ring's middle line is 20 - 4 / 2 = 18 from the
    // centre, so the start cap is centred at (100, 82) and begins half its size of 4 further left
    // and up.
    EXPECT_EQ(caps->start, (Point{98, 82 - 2}));
    EXPECT_EQ(caps->end, (Point{98, 118 - 2}));
}

// Cards share the width left by margins of 16 and gaps of 12, rounded down: (1200 - 32 - 24) / 3 =
// 381. At 2000 a fourth Super column would still be 483 wide, yet the count stops at three.
TEST(Grid, ColumnsWidthsAndScrollLimit) {
    struct Case {
        Density density;
        int width, columns, cardWidth, cardHeight;
    } cases[] = {
        {Density::Super, 500, 1, 468, 110},     {Density::Super, 1200, 3, 381, 110},
        {Density::Super, 2000, 3, 648, 110},    {Density::Standard, 500, 1, 468, 184},
        {Density::Standard, 1200, 2, 578, 184}, {Density::Standard, 2000, 3, 648, 184},
        {Density::Compact, 500, 1, 468, 148},   {Density::Compact, 1200, 2, 578, 148},
        {Density::Compact, 2000, 3, 648, 148},  {Density::Super, 100, 1, 68, 110},
    };
    for (const Case& c : cases) {
        const GridMetrics g = gridMetrics(c.density, c.width, 700, false, 0, 96);
        EXPECT_EQ(g.columns, c.columns) << rowOf(c.density).name << c.width;
        EXPECT_EQ(g.cardWidth, c.cardWidth) << rowOf(c.density).name << c.width;
        EXPECT_EQ(g.cardHeight, c.cardHeight) << rowOf(c.density).name << c.width;
    }
    const GridMetrics ten = gridMetrics(Density::Compact, 500, 700, false, 10, 96);
    // A row takes its card and one gap, 148 + 12 = 160, and that holds for the last row too.
    EXPECT_EQ(ten.contentHeight, 1600);
    EXPECT_EQ(ten.maxScroll, 992);
    // The search box takes 54 from the view, so the list can scroll that much further.
    EXPECT_EQ(gridMetrics(Density::Compact, 500, 700, true, 10, 96).maxScroll, 992 + 54);
    // Three rows are 480 high and fit in the view; the limit is then zero, not negative.
    EXPECT_EQ(gridMetrics(Density::Compact, 500, 700, false, 3, 96).maxScroll, 0);
    // Seven cards in three columns need three rows, the last one part filled.
    EXPECT_EQ(gridMetrics(Density::Super, 1200, 700, false, 7, 96).contentHeight, 3 * 122);

    // Scaled: the same columns for the same window in 96-DPI units, every width scaled.
    struct Scaled {
        Density density;
        int width, dpi, columns, cardWidth, cardHeight, listTop;
    } scaled[] = {
        {Density::Super, 750, 144, 1, 702, 165, 129},
        {Density::Standard, 1800, 144, 2, 867, 276, 129},
        {Density::Compact, 1000, 192, 1, 936, 296, 172},
        {Density::Super, 2400, 192, 3, 762, 220, 172},
    };
    // The column count comes from the width in 96-DPI units: 1800 at 144 DPI is 1200, so Standard
    // has two columns, each (1800 - 48 - 18) / 2 = 867 real pixels wide.
    for (const Scaled& c : scaled) {
        const GridMetrics g = gridMetrics(c.density, c.width, 1400, false, 0, c.dpi);
        EXPECT_EQ(g.columns, c.columns) << rowOf(c.density).name << c.width << "@" << c.dpi;
        EXPECT_EQ(g.cardWidth, c.cardWidth) << rowOf(c.density).name << c.width << "@" << c.dpi;
        EXPECT_EQ(g.cardHeight, c.cardHeight) << rowOf(c.density).name << c.width << "@" << c.dpi;
        EXPECT_EQ(g.listTop, c.listTop) << rowOf(c.density).name << c.width << "@" << c.dpi;
    }

    const GridMetrics three = gridMetrics(Density::Super, 1200, 700, true, 7, 96);
    // The list starts at 86 + 54 = 140 when the search box is shown.
    EXPECT_EQ(gridCard(three, 0, 0), (Rect{16, 140, 16 + 381, 250}));
    // Index 4 in three columns is row 1, column 1: one card and gap across (381 + 12 = 393), one
    // row down (122), less the 30 scrolled.
    EXPECT_EQ(gridCard(three, 4, 30), (Rect{16 + 393, 140 + 122 - 30, 16 + 393 + 381, 140 + 122 - 30 + 110}));
}

// Hours 0 and 12 both read as 12, and only AM or PM tells them apart. Minutes are padded to two
// digits; month, day and hour are not.
TEST(Clock, MonthDayYearAndTwelveHourTime) {
    EXPECT_EQ(clockText(2026, 12, 3, 21, 5), "12/3/2026 9:05 PM");
    EXPECT_EQ(clockText(2026, 1, 15, 0, 0), "1/15/2026 12:00 AM");
    EXPECT_EQ(clockText(2026, 7, 4, 12, 30), "7/4/2026 12:30 PM");
    EXPECT_EQ(clockText(2026, 7, 4, 11, 59), "7/4/2026 11:59 AM");
}

// Marks go from Latin, Greek and Cyrillic letters, whether precomposed or typed as separate
// combining characters, while other scripts keep theirs. Lower case maps one character to one
// character, without folding. The result can have fewer bytes than the text, so positions in it do
// not carry over to the original.
TEST(Search, TheSearchFormIsLowerCaseWithoutMarks) {
    struct Case {
        const char* text;
        const char* want;
        const char* why;
    } cases[] = {
        {"MAIL \xc3\x84\xc3\x96", "mail ao", "\xc3\x84\xc3\x96 lose their marks"},
        {"Caf\xc3\xa9", "cafe", "precomposed \xc3\xa9"},
        {"CAFE\xcc\x81", "cafe", "E and a combining acute, as pasted decomposed"},
        {"\xc7\xba", "a", "\xc7\xba: two marks on one letter"},
        {"\xe1\xbb\x87", "e", "\xe1\xbb\x87 from Latin Extended Additional"},
        {"\xce\x86\xce\xb8\xce\xae\xce\xbd\xce\xb1", "\xce\xb1\xce\xb8\xce\xb7\xce\xbd\xce\xb1", "Greek tonos"},
        {"\xd0\x81\xd0\xbb\xd0\xba\xd0\xb0", "\xd0\xb5\xd0\xbb\xd0\xba\xd0\xb0", "Cyrillic \xd0\x81"},
        {"\xc3\x98\xc5\x81\xc3\x9f", "\xc3\xb8\xc5\x82\xc3\x9f", "\xc3\x98 \xc5\x81 \xc3\x9f are letters of their own"},
        {"\xe0\xa5\x98", "\xe0\xa5\x98", "Devanagari's nukta makes another letter"},
        {"\xea\xb0\x80", "\xea\xb0\x80", "a Hangul syllable stays whole"},
        {"\xce\xa3", "\xcf\x83", "\xce\xa3 -> \xcf\x83"},
        {"\xcf\x82", "\xcf\x82", "final \xcf\x82 stays (case folding would give \xcf\x83)"},
        {"\xc2\xb5", "\xc2\xb5", "the micro sign stays"},
        {"\xe2\x84\xaa", "k", "the Kelvin sign"},
        {"\xc4\xb0", "i", "\xc4\xb0, simple mapping"},
        {"\xf0\x90\x90\x80", "\xf0\x90\x90\xa8", "Deseret, four bytes"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(searchForm(c.text), c.want) << c.why;
}

// Each call makes an item of its own, so two references are equal only when they share that item,
// whatever the contents.
ItemRef item(Json value) { return std::make_shared<Item>(std::move(value)); }

// A numeric title is searched as its digits, and an item lacking both fields is found only by a
// blank query. Field values are searched, not key names: "ACCOUNT" finds the fourth item alone
// although others have that key.
TEST(Search, FiltersOnTitleThenAccountInListOrder) {
    const ItemList items = {
        item({{"title", "Webmail"}, {"account", "a@example.com"}}),
        item({{"title", "Bank"}, {"account", "my.mail@example.com"}}),
        item({{"title", 4711}, {"account", "numbers"}}),
        item({{"account", "only-account"}}),
        item(Json::object()),
        item({{"title", "\xc3\x84rger"}}),
        item({{"title", "Caf\xc3\xa9 M\xc3\xbcller"}, {"account", "z\xc3\xbcrich@example.com"}}),
    };
    const auto titles = [&](std::string_view q) {
        std::vector<std::size_t> at;
        const ItemList shown = filteredItems(items, q);
        // Walking the result in the outer loop keeps its order in the indexes, so a wrong order
        // fails as well as a wrong choice. Items are matched by reference, so a filter that
        // returned copies would yield no indexes.
        for (const ItemRef& s : shown)
            for (std::size_t i = 0; i < items.size(); ++i)
                if (items[i] == s) at.push_back(i);
        return at;
    };
    using V = std::vector<std::size_t>;
    EXPECT_EQ(titles("  MAIL \t"), (V{0, 1}));
    // Blanks inside a query count. "Webmail" has both letters, but the query is one phrase and not
    // two words to find separately.
    EXPECT_EQ(titles("w m"), V{});
    EXPECT_EQ(titles("471"), (V{2}));
    EXPECT_EQ(titles("ACCOUNT"), (V{3}));
    EXPECT_EQ(titles("\xc3\xa4rg"), (V{5})); // ä finds Ä
    EXPECT_EQ(titles("arg"), (V{5}));         // and so does a plain a
    EXPECT_EQ(titles("cafe mu"), (V{6}));
    EXPECT_EQ(titles("CAF\xc3\x89"), (V{6})); // É finds é
    EXPECT_EQ(titles("zurich"), (V{6}));      // ü in the account
    EXPECT_EQ(titles(""), (V{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(titles("   "), (V{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(titles("zzz"), V{});
}

// A notch of 120 moves 40 pixels at 96 DPI and grows with the DPI, 60 at 144 and 80 at 192.
// Smaller deltas move in proportion, rounded to the nearest pixel: 100 - 33.3 gives 67. The result
// is held between 0 and the limit of 500, even for the largest deltas a 16-bit value can carry.
TEST(Clicks, WheelStepsScaleWithTheDpi) {
    struct Case {
        int scrollY, delta, dpi, want;
    } cases[] = {
        {100, 120, 96, 60},   {100, 100, 96, 67},   {100, -1, 96, 100},  {100, -120, 96, 140},
        {10, 120, 96, 0},     {490, -120, 96, 500}, {100, 30, 96, 90},   // a fine-grained wheel
        {100, 120, 144, 40},  {100, -120, 144, 160}, {100, 120, 192, 20}, {100, -240, 120, 200},
        {0, -32768, 96, 500}, {500, 32767, 192, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wheelScroll(c.scrollY, c.delta, 500, c.dpi), c.want)
            << c.scrollY << " by " << c.delta << " at " << c.dpi << " DPI";
}

TEST(Clicks, EmptyListHintSaysWhetherTheSearchFoundNothing) {
    EXPECT_EQ(emptyListHint(false), "No authentication codes yet. Use File > Add Code to get started.");
    EXPECT_EQ(emptyListHint(true), "No codes match your search.");
}

TEST(Clicks, InclusiveCardEdgesAndNothingUnderTheHeader) {
    // The table below points at these two references, and a null pointer there means the click
    // hits no card.
    const ItemRef a = item({{"code", "111111"}}), b = item({{"code", "222222"}});
    // The first card is scrolled so that its top 30 rows lie under the header (list from y 86).
    const std::vector<CardHit> hits = {{{16, 56, 484, 196}, {94, 60, 366, 178}, a},
                                       {{16, 208, 484, 318}, {94, 269, 366, 300}, b}};
    struct Case {
        int x, y;
        const ItemRef* item;
        bool onCode;
    } cases[] = {
        {94, 147, &a, true}, {366, 178, &a, true}, {367, 178, &a, false}, {484, 196, &a, false},
        {16, 86, &a, false}, {366, 300, &b, true}, {200, 202, nullptr, false}, {485, 100, nullptr, false},
        {100, 85, nullptr, false}, {100, 60, nullptr, false}, {16, 56, nullptr, false}, {100, 86, &a, true},
    };
    for (const Case& c : cases) {
        // The last argument is the top of the list: at y 85 the first card's code area lies under
        // the header and gives nothing, while at 86 it answers. Right and bottom edges belong to
        // their rectangle, so x 366 is on the code and 367 only on the card.
        const auto hit = cardClickAt(hits, c.x, c.y, 86);
        if (!c.item) {
            EXPECT_FALSE(hit) << c.x << "," << c.y;
            continue;
        }
        // An empty result has to stop the test before it is read below.
        ASSERT_TRUE(hit) << c.x << "," << c.y;
        EXPECT_EQ(hit->item, *c.item) << c.x << "," << c.y;
        EXPECT_EQ(hit->onCode, c.onCode) << c.x << "," << c.y;
    }
}

} // namespace
} // namespace velquin
