#pragma once
// The stopwatch's ring drawn straight into 32-bit pixels: the faint disc, the remaining part of
// the ring with its round ends, and the hole, each anti-aliased by the share of a pixel it covers
// and blended over the pixels already there. Three GDI+ fills a ring a tick were most of an idle
// window's cost under Wine; this is a few microseconds, and portable, so it is tested natively.
#include "render/card_layout.h"
#include "session/colour.h"

#include <cstddef>
#include <cstdint>

namespace velquin {

// Pixels as a 32-bit DIB section holds them: blue, green, red and an unused byte, in rows
// `strideBytes` apart. `bits` points at row 0, the top row; a bottom-up DIB has a negative
// stride. The unused byte of every pixel is left as it is.
struct PixelView {
    std::uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t strideBytes = 0;
};

// What a ring's pixels depend on besides its colours: its square (top-left corner and size),
// measures and remaining fraction, resolved to the figure's geometry once.
struct RingFigure {
    enum class Remaining : std::uint8_t { None, Part, Whole };
    Remaining remaining = Remaining::None;
    double discX = 0, discY = 0; // centre of the disc, and the apex of the remaining sector
    double discRadius = 0;
    double holeX = 0, holeY = 0;
    double holeRadius = 0;
    double capRadius = 0;
    double startX = 0, startY = 0; // centres of the two round ends
    double endX = 0, endY = 0;
    double sweep = 0;  // radians clockwise from the start's centre to the end's, near 2 pi times the fraction
    bool wide = false; // the remaining sector is more than half the disc
    Rect square;
};

// The ring of the stopwatch whose square has its top-left corner at (x0, y0), at the geometry
// the GDI+ ring had: the disc and the hole in their boxes from `m`, the round ends in the boxes
// ringCaps gives, twelve o'clock the start, clockwise. Pixel (i, j) covers [i, i+1] x [j, j+1].
RingFigure ringFigure(int x0, int y0, int size, const StopwatchMeasures& m, double fraction);

// Draws `figure` into `view`, within `clip` (cut to the view): the disc in `colour` at 52/255
// over what is there, the remaining ring in `colour`, the hole in `panel`. Nothing outside the
// figure's square or the clip is read or written.
void drawRing(const PixelView& view, const Rect& clip, const RingFigure& figure, RGB8 colour, RGB8 panel);

// A key of the pixels `figure` draws over a square of plain `face`: two fractions of one ring
// give the same key exactly when they draw the same pixels (up to a 64-bit hash's collisions). A
// tick moves the end of the ring by a fraction of a pixel; the ring is drawn again, and its
// picture copied, only when its key changes. Costs about as much as drawing the ring.
std::uint64_t ringKey(const RingFigure& figure, RGB8 colour, RGB8 panel, RGB8 face);

} // namespace velquin
