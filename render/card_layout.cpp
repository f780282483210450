/*
 * Turns densities, window sizes, countdown fractions and texts into the integers and strings the
 * main screen works with. A card's measures flow one way: cardParams picks and scales the numbers,
 * cardFrame places the parts from them, and cardLines, stopwatchCentre and countdownArea take both
 * results, which must belong to the same card. The grid has its own chain, gridMetrics and then
 * gridCard, and the search runs query and items through searchForm before comparing them. No state
 * is kept between calls.
 */
#include "render/card_layout.h"

#include "service/ascii.h"
#include "service/unicode.h"
#include "session/colour.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace velquin {

namespace {

constexpr CaseRun kLowerRuns[] = {
#include "render/lower_case_table.inc"
};

static_assert(std::ranges::is_sorted(kLowerRuns, {}, &CaseRun::first),
              "runs must stay sorted for the search");

char32_t simpleLower(char32_t c) {
    return applyCaseRuns(kLowerRuns, c);
}

struct AccentPair {
    char32_t letter;
    char32_t base;
};

constexpr AccentPair kAccents[] = {
#include "render/accent_table.inc"
};

static_assert(std::ranges::is_sorted(kAccents, {}, &AccentPair::letter), "pairs must stay sorted for the search");

// lower_bound stops at the first letter not below c, so the equality test is needed: without it a
// letter missing from the table would get the base of the next entry.
char32_t withoutMarks(char32_t c) {
    const auto* it = std::ranges::lower_bound(kAccents, c, {}, &AccentPair::letter);
    return it != std::end(kAccents) && it->letter == c ? it->base : c;
}

// The blocks of marks that sit on a Latin, Greek or Cyrillic letter, as typed or pasted
// decomposed ("e" followed by U+0301).
bool combiningMark(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

// Nearest integer, halves away from zero.
int near(double v) { return static_cast<int>(std::lround(v)); }

bool insideInclusive(const Rect& r, int x, int y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }

} // namespace

// The mask is returned before the code is looked at, so it doesn't give away the length.
// Characters other than digits are dropped before the split, and with an odd count the second half
// gets the extra digit: "1234567" becomes "123 4567".
std::string codeText(std::string_view code, bool hideCodes) {
    if (hideCodes) return "\u2022\u2022\u2022 \u2022\u2022\u2022";
    std::string digits;
    for (char c : code)
        if (c >= '0' && c <= '9') digits += c;
    if (digits.size() <= 2) return std::string(code);
    const std::size_t half = digits.size() / 2;
    return digits.substr(0, half) + " " + digits.substr(half);
}

std::string animationColor(const Item& item, const Theme& theme) {
    const std::string text = str(item, "color");
    const std::string_view colour = trimSpace(text);
    // The length is tested first, which makes the reads of colour[0] and begin() + 1 valid for an
    // empty text.
    if (colour.size() == 7 && colour[0] == '#' && std::all_of(colour.begin() + 1, colour.end(), isHexDigit))
        return std::string(colour);
    return theme.Progress;
}

int densityHeight(Density density) {
    return densityGeometry(density).height;
}

CardParams cardParams(Density density, int cardWidth, bool progressStyle, int dpi) {
    const DensityGeometry& r = densityGeometry(density);
    int inset = r.inset, icon = r.icon, column = r.column, next = r.next;
    // The card's width is in device pixels, so the 96-DPI limits are scaled before comparing,
    // while the values picked stay unscaled until they are stored in p.
    if (cardWidth < px(570, dpi)) {
        inset = r.narrowInset;
        column = r.narrowColumn;
        icon = r.narrowIcon;
    }
    // Comes after the narrow rule because such a card meets both limits and these values must win.
    // The icon follows the column: 90 - 38 = 52 at Standard density.
    if (cardWidth < px(348, dpi)) {
        column = r.tinyColumn;
        icon = column - 38;
        inset = 12;
        next = 11;
    }
    CardParams p;
    p.inset = px(inset, dpi);
    p.iconSize = px(icon, dpi);
    p.titleSize = px(r.title, dpi);
    p.accountSize = px(r.account, dpi);
    p.codeSize = px(r.code, dpi);
    p.nextSize = px(next, dpi);
    p.minCodeSize = px(12, dpi);
    p.minNextSize = px(9, dpi);
    p.column = px(column, dpi);
    p.block = px(r.block, dpi);
    p.stopwatch = px(r.stopwatch, dpi);
    p.lift = progressStyle ? px(r.lift, dpi) : 0;
    p.corner = px(r.title - 2, dpi);
    p.dpi = dpi;
    return p;
}

CardFrame cardFrame(const CardParams& p, int x, int y, int w, int h) {
    CardFrame f;
    const int d = p.dpi;
    f.card = {x, y, x + w, y + h};
    f.strip = {x + px(1, d), y + px(4, d), x + px(7, d), y + h - px(4, d)};
    const int ix = x + p.inset;
    // The lift moves icon and text up to leave room for the bar. Standard at 96 DPI, 184 high with
    // a 72 icon and a lift of 14: the icon starts at (184 - 72) / 2 - 14 = 42, the text block at
    // 41 - 14 = 27 and ends at 128, above the track at 170.
    const int iy = y + (h - p.iconSize) / 2 - p.lift;
    f.icon = {ix, iy, ix + p.iconSize, iy + p.iconSize};
    const int gap = p.inset - px(2, d);
    f.textLeft = ix + p.iconSize + gap;
    f.contentRight = x + w - p.inset;
    f.textRight = f.contentRight - p.column - gap;
    f.available = f.textRight - f.textLeft;
    f.blockTop = y + (h - p.block) / 2 - p.lift;
    f.progressTrack = {ix, y + h - px(14, d), f.contentRight, y + h - px(10, d)};
    return f;
}

// Title hangs from the block's top and code stands on its bottom, so a smaller codeSize leaves the
// code's lower edge in place; the account gets half the spare height above it. Standard sizes 20,
// 14 and 36 give heights 25, 18 and 40, so 18 of the 101 are spare and the account starts at 25 +
// 9 = 34.
CardLines cardLines(const CardParams& p, const CardFrame& f, int codeSize) {
    const int th = p.titleSize * 125 / 100;
    const int ah = p.accountSize * 130 / 100;
    const int ch = codeSize * 112 / 100;
    const int spare = std::max(0, p.block - th - ah - ch);
    const int bt = f.blockTop;
    const int at = bt + th + spare / 2;
    const int ct = bt + p.block - ch;
    return {{f.textLeft, bt, f.textRight, bt + th},
            {f.textLeft, at, f.textRight, at + ah},
            {f.textLeft, ct, f.textRight, bt + p.block}};
}

int progressFill(const CardFrame& f, double fraction) {
    const double filled = f.progressTrack.width() * fraction;
    return filled > 0 ? static_cast<int>(filled) : 0;
}

Point stopwatchCentre(const CardParams& p, const CardFrame& f) {
    return {f.contentRight - p.stopwatch / 2, f.blockTop + p.stopwatch / 2};
}

Rect countdownArea(const CardParams& p, const CardFrame& f, bool stopwatch) {
    if (!stopwatch) return f.progressTrack;
    // Built back from the centre with the same halving, so an odd diameter keeps its full size;
    // its square then ends one pixel right of contentRight.
    const Point c = stopwatchCentre(p, f);
    const int x0 = c.x - p.stopwatch / 2, y0 = c.y - p.stopwatch / 2;
    return {x0, y0, x0 + p.stopwatch, y0 + p.stopwatch};
}

// The longer side fills the box: 200 x 100 in a box of 72 becomes 72 x 36, moved down by 18. The
// product is taken in 64 bits so large images don't overflow, a very thin image keeps at least one
// pixel, and a size below 1 gets the whole box.
Rect fitIcon(int left, int top, int s, int w0, int h0) {
    int dw = s, dh = s;
    if (w0 >= 1 && h0 >= 1) {
        if (h0 < w0)
            dh = std::max(1, static_cast<int>(std::int64_t{s} * h0 / w0));
        else
            dw = std::max(1, static_cast<int>(std::int64_t{s} * w0 / h0));
    }
    const int l = left + (s - dw) / 2, t = top + (s - dh) / 2;
    return {l, t, l + dw, t + dh};
}

// The lower limits keep small stopwatches drawable. Size 64 at 96 DPI gives inset 2, ring 6, disc
// 60, hole 48 and font size 17.
StopwatchMeasures stopwatchMeasures(int size, int dpi) {
    StopwatchMeasures m;
    m.inset = std::max(2, near(size / 100.0));
    m.ring = std::max(3, near(size * 10 / 100.0));
    m.disc = std::max(1, size - 2 * m.inset);
    m.hole = std::max(1, m.disc - 2 * m.ring);
    m.fontSize = std::max(px(11, dpi), size * 28 / 100);
    m.legacyPen = std::max(4, size / 9);
    return m;
}

Sector sectorPolygon(int cx, int cy, int disc, double fraction) {
    Sector s;
    const double f = std::clamp(fraction, 0.0, 1.0);
    if (!(f > 0.0005)) return s;
    // The clamp above keeps n at 160 or less, so the n + 2 points fit the array of 162 exactly;
    // raising 160 means enlarging it. A quarter gives 40 segments, and tiny sectors still get 8.
    const int n = std::max(8, static_cast<int>(std::ceil(160 * f)));
    s.segments = n;
    s.points[0] = {cx, cy};
    for (int j = 0; j <= n; ++j) {
        // Subtracting a quarter turn puts the start at the top; as y grows downward, growing
        // angles run clockwise.
        const double a = j * f / n * 2 * std::numbers::pi - std::numbers::pi / 2;
        s.points[static_cast<std::size_t>(j) + 1] = {near(std::cos(a) * disc / 2 + cx), near(std::sin(a) * disc / 2 + cy)};
    }
    s.count = n + 2;
    return s;
}

std::optional<RingCaps> ringCaps(int cx, int cy, const StopwatchMeasures& m, double fraction) {
    const double f = std::clamp(fraction, 0.0, 1.0);
    if (!(f > 0.0005 && f < 0.9995)) return std::nullopt;
    // Radius of the ring's middle line, where the caps are centred. With disc 60 and ring 6 it is
    // 27, so at a quarter the end cap is centred on (cx + 27, cy) and its corner is (cx + 24, cy -
    // 3).
    const double q = (m.disc - m.ring) / 2.0;
    const int h = m.ring / 2;
    const double b = 2 * std::numbers::pi * f - std::numbers::pi / 2;
    return RingCaps{{cx - h, near(cy - q) - h}, {near(std::cos(b) * q + cx) - h, near(std::sin(b) * q + cy) - h}, m.ring};
}

GridMetrics gridMetrics(Density density, int width, int height, bool searchVisible, std::size_t itemCount,
                        int dpi) {
    GridMetrics g;
    const int minWidth = px(densityGeometry(density).minWidth, dpi);
    g.gap = px(12, dpi);
    g.left = px(16, dpi);
    g.listTop = listTopOf(searchVisible, dpi);
    // Width 1000 at Standard and 96 DPI: 980 / 442 gives 2 columns, each card (1000 - 24 - 20) / 2
    // = 478 wide. The lower limit of 1 also keeps the divisions here and in gridCard from dividing
    // by zero.
    g.columns = std::clamp((width - px(20, dpi)) / (minWidth + g.gap), 1, 3);
    g.cardWidth = (width - g.gap * g.columns - px(20, dpi)) / g.columns;
    g.cardHeight = px(densityHeight(density), dpi);
    // Rounded up so a partly filled last row counts: 5 items in 2 columns make 3 rows.
    const auto rows = (static_cast<std::int64_t>(itemCount) + g.columns - 1) / g.columns;
    g.contentHeight = static_cast<int>(rows * (g.cardHeight + g.gap));
    g.maxScroll = std::max(0, g.contentHeight + g.listTop - height + px(6, dpi));
    return g;
}

Rect gridCard(const GridMetrics& g, std::size_t index, int scrollY) {
    const int col = static_cast<int>(index % static_cast<std::size_t>(g.columns));
    const int row = static_cast<int>(index / static_cast<std::size_t>(g.columns));
    const int x = g.left + col * (g.cardWidth + g.gap);
    const int y = g.listTop + row * (g.cardHeight + g.gap) - scrollY;
    return {x, y, x + g.cardWidth, y + g.cardHeight};
}

std::string clockText(int year, int month, int day, int hour24, int minute) {
    // Hours 0 and 12 both leave remainder 0 and show as 12, told apart by AM and PM.
    const int hour12 = hour24 % 12 == 0 ? 12 : hour24 % 12;
    std::string minutes = std::to_string(minute);
    if (minutes.size() < 2) minutes.insert(0, "0");
    return std::to_string(month) + "/" + std::to_string(day) + "/" + std::to_string(year) + " " +
           std::to_string(hour12) + ":" + minutes + (hour24 < 12 ? " AM" : " PM");
}

std::string searchForm(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const char32_t c = popCodePoint(text);
        // Lower-casing comes first, so the accent table is searched with the lower-case letter.
        if (!combiningMark(c)) appendUtf8(out, withoutMarks(simpleLower(c)));
    }
    return out;
}

ItemList filteredItems(const ItemList& items, std::string_view searchText) {
    const std::string q = searchForm(trimSpace(searchText));
    // Tests the reduced form, since a text of combining marks alone also ends up empty and then
    // filters nothing. This path returns the list as it is, null entries included; the loop below
    // skips them.
    if (q.empty()) return items;
    ItemList shown;
    for (const ItemRef& item : items) {
        if (!item) continue;
        if (searchForm(str(*item, "title")).find(q) != std::string::npos ||
            searchForm(str(*item, "account")).find(q) != std::string::npos)
            shown.push_back(item);
    }
    return shown;
}

// The result refers to `items` or `storage`, so it is valid only while that list lives unchanged.
// `storage` is left alone when there is no search.
const ItemList& filteredItems(const ItemList& items, std::string_view searchText, ItemList& storage) {
    if (trimSpace(searchText).empty()) return items;
    storage = filteredItems(items, searchText);
    return storage;
}

int listTopOf(bool searchVisible, int dpi) {
    return px(searchVisible ? 140 : 86, dpi);
}

int wheelScroll(int scrollY, int delta, int maxScroll, int dpi) {
    constexpr int kWheelDelta = 120;
    const long long step = static_cast<long long>(delta) * px(40, dpi) / kWheelDelta;
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires. From
    // 100, one notch down (-120) at 96 DPI gives 140.
    const long long to = std::clamp<long long>(scrollY - step, 0, std::max(0, maxScroll));
    return static_cast<int>(to);
}

std::string_view emptyListHint(bool listHasItems) {
    return listHasItems ? "No codes match your search."
                        : "No authentication codes yet. Use File > Add Code to get started.";
}

std::optional<CardClick> cardClickAt(const std::vector<CardHit>& hits, int x, int y, int listTop) {
    if (y < listTop) return std::nullopt;
    for (const CardHit& hit : hits) {
        // The code is tested before its card, else a click on a code inside the card would count
        // as a click on the card. Where hits overlap or share an edge, the earlier one in the list
        // wins.
        if (insideInclusive(hit.code, x, y)) return CardClick{hit.item, true};
        if (insideInclusive(hit.rect, x, y)) return CardClick{hit.item, false};
    }
    return std::nullopt;
}

} // namespace velquin
