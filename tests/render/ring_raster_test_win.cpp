// The countdown ring drawn straight into a DIB section against the GDI+ ring it replaces: the
// same figure, in the same places and colours, over a table of fractions, sizes, DPIs and
// colours. GDI+ under Wine fills without anti-aliasing (its figures become GDI polygons on whole
// device pixels), so the reference is the GDI+ ring drawn sixteen times larger and averaged back
// down, which is the share of each pixel the GDI+ figure covers.
#include "render/card_layout.h"
#include "render/card_win.h"
#include "render/fonts_win.h"
#include "render/gdiplus_win.h"
#include "session/scale.h"
#include "tests/render/canvas_win.h"
#include "tests/support/png_win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace velquin {
namespace {

using testsupport::Canvas;

class RingAgainstGdiplus : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        startGDIPlus();
        initFonts();
    }
    static void TearDownTestSuite() { stopGDIPlus(); }
};

constexpr int kScale = 16;

// The GDI+ ring drawn kScale times larger into a w x h canvas' worth of pixels, each kScale x
// kScale block averaged into one pixel.
std::vector<COLORREF> finelyDrawnGdiplus(int w, int h, int cx, int cy, int size, double fraction,
                                         COLORREF colour, COLORREF panel, int dpi) {
    Canvas big(w * kScale, h * kScale, panel);
    EXPECT_TRUE(big.ok());
    EXPECT_TRUE(drawRingGdiplus(big.dc(), cx, cy, size, fraction, colour, panel, dpi, kScale));
    std::vector<COLORREF> out(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int r = 0, g = 0, b = 0;
            for (int j = 0; j < kScale; ++j)
                for (int i = 0; i < kScale; ++i) {
                    const COLORREF c = big.at(x * kScale + i, y * kScale + j);
                    r += GetRValue(c);
                    g += GetGValue(c);
                    b += GetBValue(c);
                }
            const int n = kScale * kScale;
            out[static_cast<std::size_t>(y) * w + x] = RGB((r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n);
        }
    return out;
}

int channelGap(COLORREF a, COLORREF b) {
    return std::max({std::abs(GetRValue(a) - GetRValue(b)), std::abs(GetGValue(a) - GetGValue(b)),
                     std::abs(GetBValue(a) - GetBValue(b))});
}

TEST_F(RingAgainstGdiplus, SameFigureInsideAndCloseOnTheEdges) {
    ASSERT_NE(gdiplusToken, 0u);
    struct Colours {
        COLORREF colour, panel;
    } colours[] = {{RGB(0x24, 0x29, 0x2F), RGB(0x1B, 0x2A, 0x47)},
                   {RGB(0xE4, 0x57, 0x2E), RGB(0x1B, 0x2A, 0x47)},
                   {RGB(0xFF, 0xD1, 0x66), RGB(0xFF, 0xFF, 0xFF)},
                   {RGB(0x6F, 0x57, 0xFC), RGB(0xF4, 0xE8, 0xF0)}};
    for (int dpi : {96, 144, 192}) {
        std::set<int> sizes;
        for (const Density density : {Density::Super, Density::Standard, Density::Compact})
            sizes.insert(cardParams(density, px(468, dpi), false, dpi).stopwatch);
        for (int size : sizes) {
            for (double fraction : {0.0, 0.002, 0.13, 0.25, 0.37, 0.5, 0.62, 0.875, 0.999, 1.0}) {
                const Colours& k = colours[(size + static_cast<int>(fraction * 8)) % 4];
                const int w = size + 6, h = size + 6, cx = 3 + size / 2, cy = 3 + size / 2;
                const std::vector<COLORREF> ref =
                    finelyDrawnGdiplus(w, h, cx, cy, size, fraction, k.colour, k.panel, dpi);
                Canvas direct(w, h, k.panel), coarse(w, h, k.panel);
                ASSERT_TRUE(drawRingDirect(direct.dc(), cx, cy, size, fraction, k.colour, k.panel, dpi));
                ASSERT_TRUE(drawRingGdiplus(coarse.dc(), cx, cy, size, fraction, k.colour, k.panel, dpi));
                const auto at = [&](int x, int y) { return ref[static_cast<std::size_t>(y) * w + x]; };
                // One colour over the pixel and `reach` pixels all around it in the fine GDI+ ring.
                const auto plain = [&](int x, int y, int reach) {
                    for (int j = std::max(0, y - reach); j <= std::min(h - 1, y + reach); ++j)
                        for (int i = std::max(0, x - reach); i <= std::min(w - 1, x + reach); ++i)
                            if (at(i, j) != at(x, y)) return false;
                    return true;
                };
                const StopwatchMeasures m = stopwatchMeasures(size, dpi);
                int inside = 0, edges = 0, rim = 0, rimSum = 0;
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < w; ++x) {
                        const std::string where =
                            "dpi " + std::to_string(dpi) + " size " + std::to_string(size) + " fraction " +
                            std::to_string(fraction) + " at " + std::to_string(x) + "," + std::to_string(y);
                        if (plain(x, y, 1)) {
                            ++inside;
                            ASSERT_EQ(direct.at(x, y), at(x, y)) << where;
                            // GDI+ at the ring's own size rounds its figures to whole pixels, a
                            // pixel either way: compared a pixel farther from the edges.
                            if (plain(x, y, 2)) {

                                ASSERT_EQ(coarse.at(x, y), at(x, y)) << where << " (GDI+ at its size)";
                            }
                            continue;
                        }
                        // GDI+ fills the remaining sector as a polygon of 160 corners on whole
                        // pixels, whose rim wanders up to half a pixel around the disc's circle
                        // (and at odd sizes is centred half a pixel up and left of it); the
                        // rasteriser draws the circle. There the two agree on average only.
                        const double dx = x + 0.5 - (3 + size / 2.0), dy = y + 0.5 - (3 + size / 2.0);
                        double angle = std::atan2(dx, -dy);
                        if (angle < 0) angle += 2 * std::numbers::pi;
                        // Where the caps round the ends the rim runs on past them; at the ends the
                        // polygon's last edge runs to its own rounded corner, not the cap's centre.
                        const double past = (m.ring / 2.0 + 1.5) / (m.disc / 2.0);
                        const auto caps = ringCaps(cx, cy, m, fraction);
                        const auto nearCap = [&](const Point& corner) {
                            return std::hypot(x + 0.5 - (corner.x + m.ring / 2.0),
                                              y + 0.5 - (corner.y + m.ring / 2.0)) < m.ring / 2.0 + 1.5;
                        };
                        const bool atEnd = caps && (nearCap(caps->start) || nearCap(caps->end));
                        if (atEnd ||
                            (fraction > 0.0005 && std::abs(std::hypot(dx, dy) - m.disc / 2.0) < 1.5 &&
                             (angle <= 2 * std::numbers::pi * fraction + past ||
                              angle >= 2 * std::numbers::pi - past))) {
                            ++rim;
                            rimSum += GetRValue(direct.at(x, y)) - GetRValue(at(x, y)) +
                                      GetGValue(direct.at(x, y)) - GetGValue(at(x, y)) +
                                      GetBValue(direct.at(x, y)) - GetBValue(at(x, y));
                            continue;
                        }
                        ++edges;
                        // 24 levels everywhere but at three pixels of the hole's edge in this
                        // table (29 at most), where GDI+ under Wine flattens its ellipse into a
                        // polygon whose edge falls a few sixteenths of a pixel off the circle.
                        ASSERT_LE(channelGap(direct.at(x, y), at(x, y)), 32) << where;
                    }
                }
                if (rim > 0) {

                    // At odd sizes the polygon's half-pixel offset shows here too (6.7 levels).
                    EXPECT_LE(std::abs(rimSum) / (3.0 * rim), 8.0)
                        << "dpi " << dpi << " size " << size << " fraction " << fraction << " over " << rim;
                }
                EXPECT_GT(inside, size * size / 3);
                EXPECT_GT(edges, size);
            }
        }
    }
}

// Pictures for a person to look at, written when VELQUIN_PREVIEW_DIR names a folder: rings of
// every card size at the three DPIs, drawn by GDI+ and straight into the pixels side by side,
// and the same enlarged eight times so that the edges can be judged pixel by pixel.
TEST_F(RingAgainstGdiplus, PreviewWritesTheRingsCloseUp) {
    const std::wstring folder = testsupport::previewFolder();
    if (folder.empty()) GTEST_SKIP() << "set VELQUIN_PREVIEW_DIR to write the pictures";
    const double fractions[] = {1.0, 0.93, 0.71, 0.5, 0.29, 0.12, 0.02};
    const COLORREF colour = RGB(0xE4, 0x57, 0x2E), panel = RGB(0x1B, 0x2A, 0x47),
                   text = RGB(0xFF, 0xFF, 0xFF);
    for (int dpi : {96, 144, 192}) {
        const int size = cardParams(Density::Compact, px(468, dpi), false, dpi).stopwatch, cell = size + px(8, dpi);
        const int n = static_cast<int>(std::size(fractions));
        Canvas c(cell * n, cell * 2, panel);
        for (int i = 0; i < n; ++i) {
            const int cx = i * cell + cell / 2;
            drawRingGdiplus(c.dc(), cx, cell / 2, size, fractions[i], colour, panel, dpi);
            drawStopwatch(c.dc(), cx, cell + cell / 2, size, fractions[i], 7 + i, colour, panel, panel, text,
                          dpi);
        }
        EXPECT_TRUE(
            testsupport::savePNG(c.bitmap(), folder + L"\\ring-" + std::to_wstring(dpi) + L"dpi.png"));
        const int zoom = 8;
        Canvas big(c.width() * zoom, c.height() * zoom);
        StretchBlt(big.dc(), 0, 0, big.width(), big.height(), c.dc(), 0, 0, c.width(), c.height(), SRCCOPY);
        EXPECT_TRUE(testsupport::savePNG(big.bitmap(),
                                         folder + L"\\ring-" + std::to_wstring(dpi) + L"dpi-zoomed.png"));
    }
}

} // namespace
} // namespace velquin
