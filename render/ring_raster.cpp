#include "render/ring_raster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

namespace velquin {

namespace {

// Half the diagonal of a pixel: a pixel whose centre is farther than this from an edge lies
// wholly on one side of it.
constexpr double kReach = 0.70710678118654752;

// The faint disc's opacity, as the GDI+ ring's brush had it.
constexpr int kFaintAlpha = 52;

// Share of the pixel centred `inside` from an edge (negative: outside) that a straight edge with
// unit normal (nx, ny) covers: the exact area of the square on the inner side. Circles of a few
// pixels' radius are straight enough across one pixel for this to hold within a level or two.
double edgeCoverage(double inside, double nx, double ny) {
    double a = std::abs(nx), b = std::abs(ny);
    if (a < b) std::swap(a, b);
    const double half = (a + b) / 2;
    if (inside >= half) return 1;
    if (inside <= -half) return 0;
    if (std::abs(inside) <= (a - b) / 2) return 0.5 + inside / a;
    const double corner = half - std::abs(inside);
    const double part = corner * corner / (2 * a * b);
    return inside > 0 ? 1 - part : part;
}

// Share of the pixel centred at (x, y) inside the circle.
double circleCoverage(double x, double y, double cx, double cy, double radius) {
    const double dx = x - cx, dy = y - cy;
    const double d2 = dx * dx + dy * dy;
    const double outer = radius + kReach;
    if (d2 >= outer * outer) return 0;
    if (radius > kReach && d2 <= (radius - kReach) * (radius - kReach)) return 1;
    const double d = std::sqrt(d2);
    if (d == 0) return edgeCoverage(radius, 1, 0);
    return edgeCoverage(radius - d, dx / d, dy / d);
}

// Share of the pixel on the clockwise side of the line from the apex along the unit direction
// (ux, uy); the counter-clockwise side when `clockwise` is false.
double sideCoverage(double x, double y, double apexX, double apexY, double ux, double uy, bool clockwise) {
    const double cross = ux * (y - apexY) - uy * (x - apexX); // > 0: clockwise of the line (y down)
    return edgeCoverage(clockwise ? cross : -cross, uy, ux);
}

// One channel of `over` at opacity alpha/255 on `under`, each term rounded on its own as GDI+'s
// fills round under Wine, so that a fully covered pixel of the faint disc is the same value.
std::uint8_t mix(int under, int over, int alpha) {
    return static_cast<std::uint8_t>(
        std::min(255, (over * alpha + 127) / 255 + (under * (255 - alpha) + 127) / 255));
}

void blend(std::uint8_t* pixel, RGB8 colour, int alpha) {
    if (alpha <= 0) return;
    if (alpha >= 255) {
        pixel[0] = colour.blue;
        pixel[1] = colour.green;
        pixel[2] = colour.red;
        return;
    }
    pixel[0] = mix(pixel[0], colour.blue, alpha);
    pixel[1] = mix(pixel[1], colour.green, alpha);
    pixel[2] = mix(pixel[2], colour.red, alpha);
}

int alphaOf(double coverage, int full) {
    return static_cast<int>(coverage * full + 0.5);
}

// The figure's pieces in the form the per-pixel work wants them.
struct Prepared {
    const RingFigure& f;
    double startUX = 0, startUY = 0, endUX = 0, endUY = 0;
    bool concentric = false; // the disc and the hole share their centre, as they do but for tiny rings
    double skip2 = 0;        // squared distance from the disc's centre beyond which nothing is drawn
    double holeSolid2 = -1;  // within this the hole covers the pixel whole
    double bandInner2 = 0,
           bandOuter2 = -1; // between these the faint disc covers the pixel whole and the hole not at all

    explicit Prepared(const RingFigure& figure) : f(figure) {
        const auto unit = [&](double x, double y, double& ux, double& uy) {
            const double dx = x - f.discX, dy = y - f.discY, d = std::hypot(dx, dy);
            ux = d > 0 ? dx / d : 0;
            uy = d > 0 ? dy / d : -1;
        };
        unit(f.startX, f.startY, startUX, startUY);
        unit(f.endX, f.endY, endUX, endUY);
        double reach = f.discRadius;
        if (f.remaining == RingFigure::Remaining::Part) {
            reach = std::max(reach, std::hypot(f.startX - f.discX, f.startY - f.discY) + f.capRadius);
            reach = std::max(reach, std::hypot(f.endX - f.discX, f.endY - f.discY) + f.capRadius);
        }
        skip2 = (reach + kReach) * (reach + kReach);
        concentric = f.holeX == f.discX && f.holeY == f.discY;
        if (concentric) {
            if (f.holeRadius > kReach) holeSolid2 = (f.holeRadius - kReach) * (f.holeRadius - kReach);
            if (f.discRadius > f.holeRadius + 2 * kReach) {
                bandInner2 = (f.holeRadius + kReach) * (f.holeRadius + kReach);
                bandOuter2 = (f.discRadius - kReach) * (f.discRadius - kReach);
            }
        }
    }

    // Share of the pixel the remaining sector's wedge covers, ignoring the disc's edge.
    double wedge(double x, double y) const {
        switch (f.remaining) {
        case RingFigure::Remaining::None: return 0;
        case RingFigure::Remaining::Whole: return 1;
        case RingFigure::Remaining::Part: break;
        }
        const double a = sideCoverage(x, y, f.discX, f.discY, startUX, startUY, true);
        const double b = sideCoverage(x, y, f.discX, f.discY, endUX, endUY, false);
        // Where the two edges run through one pixel together, their halves are complementary for
        // a sector of almost nothing or almost everything (summed), and the same half for one of
        // about half the disc (min or max); elsewhere at most one edge crosses a pixel.
        const double quarter = std::numbers::pi / 2;
        if (f.wide) return f.sweep > 3 * quarter ? std::min(1.0, a + b) : std::max(a, b);
        return f.sweep < quarter ? std::max(0.0, a + b - 1) : std::min(a, b);
    }

    double caps(double x, double y) const {
        if (f.remaining != RingFigure::Remaining::Part) return 0;
        // Most pixels of the band are nowhere near either end.
        const double reach = f.capRadius + kReach;
        const auto near = [&](double cx, double cy) {
            return std::abs(x - cx) < reach && std::abs(y - cy) < reach;
        };
        double c = 0;
        if (near(f.startX, f.startY)) c = circleCoverage(x, y, f.startX, f.startY, f.capRadius);
        if (c < 1 && near(f.endX, f.endY)) c = std::max(c, circleCoverage(x, y, f.endX, f.endY, f.capRadius));
        return c;
    }

    // Pixels left..right-1 of row j, the first at `pixel`.
    // Only the pixels the figure can reach are visited, and those the hole covers whole are
    // filled without a look at the rest: together most of the square.
    void row(std::uint8_t* pixel, int j, int left, int right, RGB8 colour, RGB8 panel) const {
        const double y = j + 0.5, dy = y - f.discY, dy2 = dy * dy;
        if (dy2 >= skip2) return;
        const double reach = std::sqrt(skip2 - dy2);
        const int from = std::max(left, static_cast<int>(std::floor(f.discX - reach - 0.5)));
        const int to = std::min(right, static_cast<int>(std::ceil(f.discX + reach + 0.5)));
        int holeFrom = to, holeTo = to;
        if (dy2 < holeSolid2) {
            // Pixel centres strictly within the solid part; the shade below decides the rest.
            const double solid = std::sqrt(holeSolid2 - dy2);
            holeFrom = std::max(from, static_cast<int>(std::ceil(f.discX - solid - 0.5)) + 1);
            holeTo = std::min(to, static_cast<int>(std::floor(f.discX + solid - 0.5)));
            if (holeTo <= holeFrom) holeFrom = holeTo = to;
        }
        pixel += std::ptrdiff_t{from - left} * 4;
        for (int i = from; i < to; ++i, pixel += 4) {
            if (i == holeFrom) {
                for (; i < holeTo; ++i, pixel += 4) {
                    pixel[0] = panel.blue;
                    pixel[1] = panel.green;
                    pixel[2] = panel.red;
                }
                if (i >= to) break;
            }
            const double x = i + 0.5, dx = x - f.discX;
            shade(pixel, x, y, dx * dx + dy2, colour, panel);
        }
    }

    void shade(std::uint8_t* pixel, double x, double y, double r2, RGB8 colour, RGB8 panel) const {
        if (r2 >= skip2) return;
        if (r2 <= holeSolid2) return blend(pixel, panel, 255);
        if (r2 >= bandInner2 && r2 <= bandOuter2) {
            const double strong = std::max(wedge(x, y), caps(x, y));
            if (strong >= 1) return blend(pixel, colour, 255);
            blend(pixel, colour, kFaintAlpha);
            return blend(pixel, colour, alphaOf(strong, 255));
        }
        double disc, hole;
        if (concentric) {
            // One distance and one normal serve both circles.
            const double d = std::sqrt(r2), nx = d > 0 ? (x - f.discX) / d : 1,
                         ny = d > 0 ? (y - f.discY) / d : 0;
            disc = edgeCoverage(f.discRadius - d, nx, ny);
            hole = edgeCoverage(f.holeRadius - d, nx, ny);
        } else {
            disc = circleCoverage(x, y, f.discX, f.discY, f.discRadius);
            hole = circleCoverage(x, y, f.holeX, f.holeY, f.holeRadius);
        }
        const double strong = std::max(hole >= 1 ? 0 : wedge(x, y) * disc, caps(x, y));
        blend(pixel, colour, alphaOf(disc, kFaintAlpha));
        blend(pixel, colour, alphaOf(strong, 255));
        blend(pixel, panel, alphaOf(hole, 255));
    }
};

} // namespace

RingFigure ringFigure(int x0, int y0, int size, const StopwatchMeasures& m, double fraction) {
    RingFigure r;
    r.square = {x0, y0, x0 + size, y0 + size};
    r.discRadius = m.disc / 2.0;
    r.discX = x0 + m.inset + r.discRadius;
    r.discY = y0 + m.inset + r.discRadius;
    r.holeRadius = m.hole / 2.0;
    r.holeX = x0 + m.inset + m.ring + r.holeRadius;
    r.holeY = y0 + m.inset + m.ring + r.holeRadius;
    r.capRadius = m.ring / 2.0;
    const double f = std::clamp(fraction, 0.0, 1.0);
    if (!(f > 0.0005)) return r;
    const int cx = x0 + size / 2, cy = y0 + size / 2;
    const auto caps = ringCaps(cx, cy, m, f);
    if (!caps) {
        r.remaining = RingFigure::Remaining::Whole;
        return r;
    }
    // The ends are the caps' boxes as GDI+ filled them, and the sector runs from the centre
    // through their centres: its straight edges then lie under the caps, so the pixels change
    // only when the end's cap moves a whole pixel.
    r.remaining = RingFigure::Remaining::Part;
    r.startX = caps->start.x + r.capRadius;
    r.startY = caps->start.y + r.capRadius;
    r.endX = caps->end.x + r.capRadius;
    r.endY = caps->end.y + r.capRadius;
    // Clockwise angle from the start's centre to the end's, taken as the turn nearest the
    // fraction: near both ends of the period the two caps may round to one place.
    const double sx = r.startX - r.discX, sy = r.startY - r.discY, ex = r.endX - r.discX,
                 ey = r.endY - r.discY;
    const double turn = 2 * std::numbers::pi;
    double sweep = std::atan2(sx * ey - sy * ex, sx * ex + sy * ey);
    const double wanted = turn * f;
    for (const double other : {sweep - turn, sweep + turn, sweep + 2 * turn})
        if (std::abs(other - wanted) < std::abs(sweep - wanted)) sweep = other;
    r.sweep = sweep;
    r.wide = sweep > std::numbers::pi;
    // Wrapped past the start, the sector is the whole disc; caps within the disc then add
    // nothing, and the figure is the whole ring (one key for one picture).
    const auto within = [&](double x, double y) {
        return std::hypot(x - r.discX, y - r.discY) + r.capRadius <= r.discRadius;
    };
    if (sweep >= turn && within(r.startX, r.startY) && within(r.endX, r.endY))
        r.remaining = RingFigure::Remaining::Whole;
    return r;
}

void drawRing(const PixelView& view, const Rect& clip, const RingFigure& figure, RGB8 colour, RGB8 panel) {
    if (!view.bits) return;
    const int left = std::max({clip.left, figure.square.left, 0});
    const int top = std::max({clip.top, figure.square.top, 0});
    const int right = std::min({clip.right, figure.square.right, view.width});
    const int bottom = std::min({clip.bottom, figure.square.bottom, view.height});
    if (left >= right || top >= bottom) return;
    const Prepared p(figure);
    for (int j = top; j < bottom; ++j)
        p.row(view.bits + j * view.strideBytes + std::ptrdiff_t{left} * 4, j, left, right, colour, panel);
}

std::uint64_t ringKey(const RingFigure& figure, RGB8 colour, RGB8 panel, RGB8 face) {
    // The ring drawn a row at a time over the face into a buffer on the stack, and hashed
    // (an FNV-like mix of eight bytes at a time): the key follows the pixels themselves, so no rounding of
    // the geometry can make two pictures share one key or one picture two.
    constexpr int kChunk = 256;
    std::array<std::uint8_t, kChunk * 4> buffer;
    std::uint64_t hash = 0xcbf29ce484222325u;
    const auto add = [&hash](std::uint64_t v) {
        hash = (hash ^ v) * 0x100000001b3u;
        hash ^= hash >> 29;
    };
    const Rect& q = figure.square;
    add(static_cast<std::uint64_t>(q.width()) << 32 | static_cast<std::uint32_t>(q.height()));
    const std::uint32_t facePixel =
        std::uint32_t{face.blue} | std::uint32_t{face.green} << 8 | std::uint32_t{face.red} << 16;
    const Prepared p(figure);
    for (int j = q.top; j < q.bottom; ++j) {
        for (int left = q.left; left < q.right; left += kChunk) {
            const int right = std::min(q.right, left + kChunk);
            for (int i = 0; i < right - left; ++i)
                std::memcpy(&buffer[static_cast<std::size_t>(i) * 4], &facePixel, 4);
            p.row(buffer.data(), j, left, right, colour, panel);
            for (int i = 0; i < right - left; i += 2) {
                std::uint64_t two = 0;
                std::memcpy(&two, &buffer[static_cast<std::size_t>(i) * 4], i + 1 < right - left ? 8 : 4);
                add(two);
            }
        }
    }
    return hash;
}

} // namespace velquin
