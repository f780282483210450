#pragma once
// The rules of the main screen that need no device context: how a code is shown, the countdown
// colour, every measure of a card, the stopwatch and the grid, the search filter and the click
// rules. Sizes are 96-DPI values scaled with px; at 96 DPI every number is the drawn pixel.
#include "session/app.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velquin {

// The code grouped for reading: its ASCII digits split in two halves ("123 456", "1234 5678"),
// or the code as received when it holds two digits or fewer. Hidden codes are "••• •••".
std::string codeText(std::string_view code, bool hideCodes);

// The item's trimmed "color" when it is a well-formed "#RRGGBB", else the theme's Progress.
std::string animationColor(const Item& item, const Theme& theme);

// The measures of a card and of the grid at one density (96 DPI), before the narrow-card rules.
struct DensityGeometry {
    Density density;
    int height, minWidth; // of a card; the grid fits as many columns of minWidth as it can, up to 3
    int inset, icon, title, account, code, next, column, block, stopwatch, lift;
    int narrowColumn, narrowIcon, narrowInset; // cards under 570 wide
    int tinyColumn;                            // cards under 348 wide
};
// clang-format off
inline constexpr std::array<DensityGeometry, 3> kDensityGeometry = {{
    {Density::Standard, 184, 430, 20, 72, 20, 14, 36, 13, 108, 101, 64, 14, 100, 64, 16, 90},
    {Density::Compact,  148, 400, 16, 60, 18, 14, 32, 12, 100, 87, 54, 13, 96, 56, 14, 86},
    {Density::Super,    110, 370, 14, 52, 16, 13, 28, 12, 96, 75, 44, 9, 92, 52, 14, 82},
}};
// clang-format on
constexpr const DensityGeometry& densityGeometry(Density d) {
    return kDensityGeometry[static_cast<std::size_t>(d)];
}
static_assert(
    [] {
        for (std::size_t i = 0; i < kDensityGeometry.size(); ++i)
            if (static_cast<std::size_t>(kDensityGeometry[i].density) != i) return false;
        return kDensityGeometry.size() == kDensities.size();
    }(),
    "one row per density, in the enum's order");

// Card height for a density (96 DPI): 184 standard, 148 compact, 110 super.
int densityHeight(Density density);

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// Measures of one card after the narrow-card rules, scaled to `dpi`.
struct CardParams {
    int inset = 0;       // P
    int iconSize = 0;    // S
    int titleSize = 0;   // font heights in pixels
    int accountSize = 0;
    int codeSize = 0;    // largest; the shrink loop goes down from here
    int nextSize = 0;    // largest
    int minCodeSize = 0; // 12
    int minNextSize = 0; // 9
    int column = 0;      // G, the right column
    int block = 0;       // U, the text block height
    int stopwatch = 0;   // outer diameter
    int lift = 0;        // in progress-bar style, else 0
    int corner = 0;      // title font size - 2
    int dpi = kDefaultDpi;
};
CardParams cardParams(Density density, int cardWidth, bool progressStyle, int dpi);

// Where the parts of a card go, for a card at (x, y) of width w and height h.
struct CardFrame {
    Rect card;
    Rect strip;
    Rect icon;          // the S x S box
    int textLeft = 0;   // TL
    int textRight = 0;  // TR
    int contentRight = 0; // D
    int available = 0;  // A = TR - TL
    int blockTop = 0;   // BT
    Rect progressTrack; // used in progress-bar style only
};
CardFrame cardFrame(const CardParams& p, int x, int y, int w, int h);

// The three text lines once the code size is known.
struct CardLines {
    Rect title;
    Rect account;
    Rect code;
};
CardLines cardLines(const CardParams& p, const CardFrame& f, int codeSize);

// Filled length of the progress bar (the card width less both insets) for `fraction`,
// truncated; 0 for fractions <= 0.
int progressFill(const CardFrame& f, double fraction);

// The pixels a card's countdown covers: the stopwatch's square, or the progress bar's track.
// Nothing else of the card is drawn there after the face, so the face and the countdown can be
// kept apart.
Rect countdownArea(const CardParams& p, const CardFrame& f, bool stopwatch);

// Centre of the stopwatch in a card's right column.
Point stopwatchCentre(const CardParams& p, const CardFrame& f);

// An image w0 x h0 fitted into the s x s box at (left, top), keeping its proportions, centred.
Rect fitIcon(int left, int top, int s, int w0, int h0);

// The stopwatch of outer diameter `size`.
struct StopwatchMeasures {
    int inset = 0;    // M
    int ring = 0;     // R
    int disc = 0;     // V
    int hole = 0;     // E
    int fontSize = 0; // of the seconds
    int legacyPen = 0;
};
StopwatchMeasures stopwatchMeasures(int size, int dpi);

// The remaining sector as a polygon: the centre, then n + 1 points on the disc's edge clockwise
// from twelve o'clock. count is 0 when nothing is left (fraction <= 0.0005).
struct Sector {
    std::array<Point, 162> points{};
    int count = 0;
    int segments = 0;
};
Sector sectorPolygon(int cx, int cy, int disc, double fraction);

// Top-left corners of the two round caps of the ring; none for fractions at or beyond the ends.
struct RingCaps {
    Point start;
    Point end;
    int size = 0;
};
std::optional<RingCaps> ringCaps(int cx, int cy, const StopwatchMeasures& m, double fraction);

// Grid of the main screen for a client area of width x height.
struct GridMetrics {
    int listTop = 0;
    int columns = 1;
    int cardWidth = 0;
    int cardHeight = 0;
    int gap = 0;
    int left = 0;
    int contentHeight = 0;
    int maxScroll = 0;
};
GridMetrics gridMetrics(Density density, int width, int height, bool searchVisible, std::size_t itemCount,
                        int dpi);
Rect gridCard(const GridMetrics& g, std::size_t index, int scrollY);
// Where the list of cards starts: below the header, and below the search box while it shows.
int listTopOf(bool searchVisible, int dpi);

// "12/3/2026 9:05 PM": month/day/year, 12-hour clock without leading zeros, two-digit minutes.
std::string clockText(int year, int month, int day, int hour24, int minute);

// What the search compares: the text lower-cased by Unicode's simple mapping (not case folding:
// U+00B5 stays U+00B5), with the marks taken off Latin, Greek and Cyrillic letters ("Café" and
// "CAFE\u0301" both become "cafe").
std::string searchForm(std::string_view text);

// The items whose "title" or, failing that, "account" contains the trimmed search text, both in
// their search form; all of them, in order, when that text is empty.
ItemList filteredItems(const ItemList& items, std::string_view searchText);
// The same list without a copy while no search filters (every tick asks): `items` itself, or the
// matches, kept in `storage`.
const ItemList& filteredItems(const ItemList& items, std::string_view searchText, ItemList& storage);

// scrollY after a wheel turn of `delta`: 40 pixels at 96 DPI a notch (WHEEL_DELTA, 120), scaled
// for the DPI like the scroll bar's arrows, toward the top for positive deltas.
int wheelScroll(int scrollY, int delta, int maxScroll, int dpi);

// What a click at (x, y) hits among the drawn cards; every edge is inclusive. A card is hit only
// where it is seen: a card scrolled partly under the header is not hit above `listTop`.
struct CardClick {
    ItemRef item;
    bool onCode = false;
};
std::optional<CardClick> cardClickAt(const std::vector<CardHit>& hits, int x, int y, int listTop);

// The line shown where the cards would be when none is shown: the first-run hint for an empty
// list, or that the search matches nothing when the list has codes.
std::string_view emptyListHint(bool listHasItems);

} // namespace velquin
