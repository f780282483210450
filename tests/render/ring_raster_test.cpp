// The stopwatch's ring drawn into plain 32-bit pixels: its parts in the right places and
// colours at every card size and DPI, soft edges that only rise or fall, nothing drawn outside
// the ring or the clip, and a key that changes exactly when the pixels do.
#include "render/ring_raster.h"

#include "render/card_layout.h"
#include "session/scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace velquin {
namespace {

constexpr double kPi = std::numbers::pi;

// A buffer of w x h pixels, every one the face colour with a marker in the unused byte, which
// drawing must keep.
struct Pixels {
    int width, height;
    std::vector<std::uint8_t> bytes;
    Pixels(int w, int h, RGB8 face) : width(w), height(h), bytes(static_cast<std::size_t>(w) * h * 4) {
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            bytes[i] = face.blue;
            bytes[i + 1] = face.green;
            bytes[i + 2] = face.red;
            bytes[i + 3] = 0x5A;
        }
    }
    PixelView view() { return {bytes.data(), width, height, std::ptrdiff_t{width} * 4}; }
    const std::uint8_t* at(int x, int y) const {
        return &bytes[(static_cast<std::size_t>(y) * width + x) * 4];
    }
    RGB8 colour(int x, int y) const { return {at(x, y)[2], at(x, y)[1], at(x, y)[0]}; }
};

std::string name(RGB8 c) {
    return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
}

// The faint disc over the face: 52/255 of the colour, each term rounded as GDI+ rounds it.
RGB8 faintOver(RGB8 colour, RGB8 face) {
    const auto mix = [](int face, int colour) {
        const int v = (colour * 52 + 127) / 255 + (face * 203 + 127) / 255;
        EXPECT_NEAR(v, (colour * 52 + face * 203) / 255.0, 1.0);
        return static_cast<std::uint8_t>(v);
    };
    return {mix(face.red, colour.red), mix(face.green, colour.green), mix(face.blue, colour.blue)};
}

struct Colours {
    RGB8 colour, panel, face;
};
const Colours kColours[] = {
    {{0x22, 0xAA, 0x88}, {0x10, 0x20, 0x30}, {0x10, 0x20, 0x30}}, // the card face is the panel
    {{0xFF, 0xD1, 0x66}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}},
    {{0xE4, 0x57, 0x2E}, {0x1B, 0x1F, 0x3B}, {0x60, 0x70, 0x80}}, // a face unlike the panel shows the hole
};

// Every stopwatch size the cards use at the three DPIs: the three densities, wide and narrow.
std::vector<int> stopwatchSizes(int dpi) {
    std::set<int> sizes;
    for (const Density density : {Density::Super, Density::Standard, Density::Compact})
        for (int width : {300, 468, 700})
            sizes.insert(cardParams(density, px(width, dpi), false, dpi).stopwatch);
    return {sizes.begin(), sizes.end()};
}

// Where a pixel centre lies in the ideal figure of a ring of `size` at (x0, y0).
struct Place {
    double radius; // from the disc's centre
    double angle;  // clockwise from twelve o'clock, 0..2pi
};
Place placeOf(int x, int y, int x0, int y0, int size) {
    const double dx = x + 0.5 - (x0 + size / 2.0), dy = y + 0.5 - (y0 + size / 2.0);
    double a = std::atan2(dx, -dy);
    if (a < 0) a += 2 * kPi;
    return {std::hypot(dx, dy), a};
}

TEST(RingRaster, PartsHaveTheirColoursAtEverySizeDpiFractionAndColour) {
    for (int dpi : {96, 144, 192}) {
        for (int size : stopwatchSizes(dpi)) {
            const StopwatchMeasures m = stopwatchMeasures(size, dpi);
            const double outer = m.disc / 2.0, inner = m.hole / 2.0;
            for (double fraction : {0.0, 0.0003, 0.002, 0.25, 0.5, 0.999, 1.0}) {
                for (const Colours& k : kColours) {
                    const int margin = 5, x0 = margin, y0 = margin;
                    Pixels p(size + 2 * margin, size + 2 * margin, k.face);
                    drawRing(p.view(), {0, 0, p.width, p.height}, ringFigure(x0, y0, size, m, fraction),
                             k.colour, k.panel);
                    const RGB8 faint = faintOver(k.colour, k.face);
                    const double end = 2 * kPi * (fraction > 0.0005 ? fraction : 0);
                    // The round ends where the GDI+ ring had them: whole-pixel boxes near the
                    // middle of the band (up to a pixel inward where the ring is odd).
                    const auto caps = ringCaps(x0 + size / 2, y0 + size / 2, m, fraction);
                    const bool capped = caps.has_value();
                    const double capReach = m.ring / 2.0;
                    const double startX = capped ? caps->start.x + capReach : 0,
                                 startY = capped ? caps->start.y + capReach : 0;
                    const double endX = capped ? caps->end.x + capReach : 0,
                                 endY = capped ? caps->end.y + capReach : 0;
                    const std::string where = "dpi " + std::to_string(dpi) + " size " + std::to_string(size) +
                                              " fraction " + std::to_string(fraction) + " colour " +
                                              name(k.colour);
                    int strong = 0, track = 0;
                    for (int y = 0; y < p.height; ++y) {
                        for (int x = 0; x < p.width; ++x) {
                            const Place at = placeOf(x, y, x0, y0, size);
                            ASSERT_EQ(p.at(x, y)[3], 0x5A)
                                << where << " at " << x << "," << y; // the unused byte is kept everywhere
                            if (at.radius > outer + 1.5) {
                                ASSERT_EQ(p.colour(x, y), k.face) << where << " at " << x << "," << y;
                                continue;
                            }
                            if (at.radius < inner - 1.5) {
                                ASSERT_EQ(p.colour(x, y), k.panel) << where << " at " << x << "," << y;
                                continue;
                            }
                            if (at.radius < inner + 1.5 || at.radius > outer - 1.5) continue; // an edge
                            const double margin = 1.5 / at.radius;
                            const double fromStart = std::hypot(x + 0.5 - startX, y + 0.5 - startY);
                            const double fromEnd = std::hypot(x + 0.5 - endX, y + 0.5 - endY);
                            const bool inSector = at.angle > margin && at.angle < end - margin;
                            const bool inCap = capped && std::min(fromStart, fromEnd) < capReach - 1.5;
                            const bool outside = at.angle > end + margin && at.angle < 2 * kPi - margin &&
                                                 (!capped || std::min(fromStart, fromEnd) > capReach + 1.5);
                            if (inSector || inCap) {
                                ++strong;
                                ASSERT_EQ(p.colour(x, y), k.colour) << where << " at " << x << "," << y;
                            } else if (outside) {
                                ++track;
                                ASSERT_EQ(p.colour(x, y), faint) << where << " at " << x << "," << y;
                            }
                        }
                    }
                    // The table reaches both parts wherever the fraction leaves room for them.
                    if (fraction >= 0.25) {
                        EXPECT_GT(strong, 0) << where;
                    }
                    if (fraction <= 0.5) {
                        EXPECT_GT(track, 0) << where;
                    }
                }
            }
        }
    }
}

// Outward from the centre, one channel rises from the hole to the band and falls from the band to
// the face, never back: an edge is one soft step, without a dark or light fringe.
TEST(RingRaster, EdgesRiseAndFallWithoutFringes) {
    const RGB8 colour{0xF0, 0xE0, 0xD0}, dark{0x10, 0x14, 0x18};
    for (int dpi : {96, 144, 192}) {
        for (int size : stopwatchSizes(dpi)) {
            const StopwatchMeasures m = stopwatchMeasures(size, dpi);
            for (double fraction : {0.0, 0.3, 0.6, 0.9, 1.0}) {
                Pixels p(size, size, dark);
                drawRing(p.view(), {0, 0, size, size}, ringFigure(0, 0, size, m, fraction), colour, dark);
                const int c = size / 2;
                // Three o'clock, six and nine, and the diagonals between them.
                const int steps[][2] = {{1, 0}, {0, 1}, {-1, 0}, {1, 1}, {-1, 1}};
                for (const auto& step : steps) {
                    std::vector<int> red;
                    for (int x = c, y = c; x >= 0 && y >= 0 && x < size && y < size;
                         x += step[0], y += step[1])
                        red.push_back(p.colour(x, y).red);
                    std::size_t i = 1;
                    while (i < red.size() && red[i] >= red[i - 1])
                        ++i;
                    while (i < red.size() && red[i] <= red[i - 1])
                        ++i;
                    EXPECT_EQ(i, red.size()) << "size " << size << " fraction " << fraction << " direction "
                                             << step[0] << "," << step[1] << " breaks at step " << i;
                    EXPECT_GT(*std::max_element(red.begin(), red.end()),
                              dark.red + 20); // the ring was crossed
                }
            }
        }
    }
}

// A clip cuts the ring: inside it the pixels are those of the whole ring, outside it nothing is
// touched, also where the ring hangs over the buffer's edges or the rows run bottom-up.
TEST(RingRaster, DrawsOnlyInsideTheClipAndTheBuffer) {
    const RGB8 colour{0x22, 0xAA, 0x88}, panel{0x10, 0x20, 0x30}, face{0x40, 0x40, 0x40};
    for (int size : {44, 81, 128}) {
        const StopwatchMeasures m = stopwatchMeasures(size, 96);
        const int w = size + 20, h = size + 20;
        Pixels whole(w, h, face);
        drawRing(whole.view(), {0, 0, w, h}, ringFigure(10, 10, size, m, 0.62), colour, panel);
        struct Clip {
            Rect rect;
        } clips[] = {{{10 + size / 3, 10 + size / 4, 10 + size * 2 / 3, 10 + size}},
                     {{0, 0, w, 10 + size / 2}},
                     {{-50, -50, 10 + size / 2, h + 50}},
                     {{30, 30, 30, 60}}, // empty
                     {{w, h, w + 10, h + 10}}};
        for (const Clip& c : clips) {
            Pixels cut(w, h, face);
            drawRing(cut.view(), c.rect, ringFigure(10, 10, size, m, 0.62), colour, panel);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(cut.colour(x, y), c.rect.contains(x, y) ? whole.colour(x, y) : face)
                        << "size " << size << " at " << x << "," << y << " clip " << c.rect.left << ","
                        << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
        }

        // Hanging over every edge of a buffer smaller than the ring (the sanitizer sees any
        // write past the buffer): what lands equals the same part of the whole ring.
        for (const auto& [dx, dy] : {std::pair{-size / 2, -size / 3}, std::pair{size / 3, size / 4}}) {
            Pixels small(size / 2, size / 2, face);
            drawRing(small.view(), {-1000, -1000, 1000, 1000},
                     ringFigure(10 + dx - 10, 10 + dy - 10, size, m, 0.62), colour, panel);
            for (int y = 0; y < small.height; ++y)
                for (int x = 0; x < small.width; ++x) {
                    const int wx = x - dx + 10, wy = y - dy + 10;
                    const RGB8 expected =
                        wx >= 0 && wy >= 0 && wx < w && wy < h ? whole.colour(wx, wy) : face;
                    ASSERT_EQ(small.colour(x, y), expected) << "size " << size << " at " << x << "," << y;
                }
        }

        // Bottom-up rows: row 0 is the last in memory.
        Pixels flipped(w, h, face);
        PixelView up = flipped.view();
        up.bits += std::ptrdiff_t{h - 1} * w * 4;
        up.strideBytes = -up.strideBytes;
        drawRing(up, {0, 0, w, h}, ringFigure(10, 10, size, m, 0.62), colour, panel);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(flipped.colour(x, h - 1 - y), whole.colour(x, y)) << "size " << size;
    }
}

// A tick at a time over the start and the end of a period, where the caps come and go, two
// fractions share a key exactly when their pixels are the same, and most ticks leave the pixels
// as they were. In the first colours the colour and the faint disc under it differ by few levels,
// so that nearby coverages can round to one pixel; the others draw over a face unlike the panel.
TEST(RingRaster, KeyChangesExactlyWhenThePixelsDo) {
    const Colours colours[] = {{{0x22, 0x30, 0x38}, {0x10, 0x20, 0x30}, {0x10, 0x20, 0x30}}, kColours[2]};
    for (int dpi : {96, 144, 192}) {
        for (int size : stopwatchSizes(dpi)) {
            const StopwatchMeasures m = stopwatchMeasures(size, dpi);
            for (const Colours& k : colours) {
                std::unordered_map<std::uint64_t, std::string> byKey;
                std::unordered_map<std::string, std::uint64_t> byPixels;
                const int ticks = 900; // of a 30 s period
                std::vector<int> tick; // -1 for the fractions between ticks
                std::vector<double> fractions;
                for (int t = 0; t <= ticks; ++t) {
                    if (t > ticks / 8 && t < ticks - ticks / 8) continue;
                    tick.push_back(t);
                    fractions.push_back(static_cast<double>(t) / ticks);
                }
                for (double f : {0.0004, 0.0006, 0.9994, 0.9996}) {
                    tick.push_back(-1);
                    fractions.push_back(f);
                }
                int changes = 0, steps = 0;
                std::uint64_t previous = 0;
                for (std::size_t s = 0; s < fractions.size(); ++s) {
                    const double fraction = fractions[s];
                    const RingFigure figure = ringFigure(3, 4, size, m, fraction);
                    Pixels p(size + 8, size + 8, k.face);
                    drawRing(p.view(), {0, 0, p.width, p.height}, figure, k.colour, k.panel);
                    const std::uint64_t key = ringKey(figure, k.colour, k.panel, k.face);
                    std::string pixels(p.bytes.begin(), p.bytes.end());
                    const auto [known, newKey] = byKey.emplace(key, pixels);
                    ASSERT_TRUE(newKey || known->second == pixels)
                        << "one key, other pixels: size " << size << " colour " << name(k.colour)
                        << " fraction " << fraction;
                    const auto [same, newPixels] = byPixels.emplace(std::move(pixels), key);
                    ASSERT_TRUE(newPixels || same->second == key)
                        << "same pixels, another key: size " << size << " colour " << name(k.colour)
                        << " fraction " << fraction;
                    if (s > 0 && tick[s] >= 0 && tick[s] == tick[s - 1] + 1) {
                        ++steps;
                        changes += key != previous;
                    }
                    previous = key;
                }
                // The end's cap moves a whole pixel only every few ticks.
                EXPECT_LT(changes, steps / 2) << "size " << size;
                EXPECT_GT(changes, 10) << "size " << size;
            }
        }
    }
}

} // namespace
} // namespace velquin
