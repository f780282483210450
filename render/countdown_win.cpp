#include "render/card_layout.h"
#include "render/card_win.h"
#include "session/colour.h"
#include "render/draw_win.h"
#include "render/fonts_win.h"
#include "render/gdi_win.h"
#include "render/gdiplus_win.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

namespace velquin {

namespace {

using namespace Gdiplus::DllExports;

// The graphics object and the three brushes of one stopwatch, released on every way out.
struct GdipStopwatch {
    Gdiplus::GpGraphics* graphics = nullptr;
    Gdiplus::GpSolidFill* faint = nullptr;
    Gdiplus::GpSolidFill* strong = nullptr;
    Gdiplus::GpSolidFill* face = nullptr;
    GdipStopwatch() = default;
    GdipStopwatch(const GdipStopwatch&) = delete;
    GdipStopwatch& operator=(const GdipStopwatch&) = delete;
    ~GdipStopwatch() {
        for (Gdiplus::GpSolidFill* b : {faint, strong, face})
            if (b) GdipDeleteBrush(b);
        if (graphics) GdipDeleteGraphics(graphics);
    }
};

void drawSeconds(HDC dc, int x0, int y0, int size, int seconds, COLORREF text, int fontSize) {
    textDraw(dc, std::to_string(seconds), x0, y0, x0 + size, y0 + size, text, cardFont(fontSize, FW_BOLD),
             DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// GDI+ colour (alpha, red, green, blue from the top byte down) of a COLORREF.
std::uint32_t argbOf(COLORREF c, std::uint8_t alpha) {
    return (std::uint32_t{alpha} << 24) | (std::uint32_t{GetRValue(c)} << 16) |
           (std::uint32_t{GetGValue(c)} << 8) | GetBValue(c);
}

// The faint disc, the remaining sector with its round caps, and the hole, for the stopwatch
// whose square has its top-left corner at (x0, y0). The sector and the caps are one figure of
// one colour and are filled as one path: each fill has a fixed cost (under Wine the larger part
// of a card's), and one fill also blends their shared edges once. False when GDI+ cannot draw.
bool paintRing(HDC dc, int x0, int y0, int size, double fraction, COLORREF colour, COLORREF panel,
               const StopwatchMeasures& m) {
    GdipStopwatch g;
    if (GdipCreateFromHDC(dc, &g.graphics) != Gdiplus::Ok || !g.graphics) return false;
    GdipSetSmoothingMode(g.graphics, Gdiplus::SmoothingModeAntiAlias);
    g.faint = gdipBrush(argbOf(colour, 52));
    g.strong = gdipBrush(argbOf(colour, 255));
    g.face = gdipBrush(argbOf(panel, 255));
    if (!g.faint || !g.strong || !g.face) return false;
    Gdiplus::GpPath* remaining = nullptr;
    if (GdipCreatePath(Gdiplus::FillModeWinding, &remaining) != Gdiplus::Ok || !remaining) return false;

    const int cx = x0 + size / 2, cy = y0 + size / 2;
    GdipFillEllipseI(g.graphics, g.faint, x0 + m.inset, y0 + m.inset, m.disc, m.disc);
    const Sector sector = sectorPolygon(cx, cy, m.disc, fraction);
    if (sector.count > 0) {
        std::array<Gdiplus::Point, std::tuple_size_v<decltype(sector.points)>> points;
        for (std::size_t i = 0; i < static_cast<std::size_t>(sector.count); ++i)
            points[i] = Gdiplus::Point(sector.points[i].x, sector.points[i].y);
        GdipAddPathPolygonI(remaining, points.data(), sector.count);
    }
    if (const auto caps = ringCaps(cx, cy, m, fraction)) {
        GdipAddPathEllipseI(remaining, caps->start.x, caps->start.y, caps->size, caps->size);
        GdipAddPathEllipseI(remaining, caps->end.x, caps->end.y, caps->size, caps->size);
    }
    GdipFillPath(g.graphics, g.strong, remaining);
    GdipDeletePath(remaining);
    GdipFillEllipseI(g.graphics, g.face, x0 + m.inset + m.ring, y0 + m.inset + m.ring, m.hole, m.hole);
    // GDI+ may batch; the seconds are GDI and must land on the finished ring.
    GdipFlush(g.graphics, Gdiplus::FlushIntentionSync);
    return true;
}

} // namespace

void drawStopwatch(HDC dc, int cx, int cy, int size, double fraction, int seconds, COLORREF colour,
                   COLORREF track, COLORREF panel, COLORREF text, int dpi) {
    const int x0 = cx - size / 2, y0 = cy - size / 2;
    const StopwatchMeasures m = stopwatchMeasures(size, dpi);
    if (!gdiplusToken || !paintRing(dc, x0, y0, size, fraction, colour, panel, m))
        return drawStopwatchLegacy(dc, cx, cy, size, fraction, seconds, colour, track, panel, text, dpi);
    drawSeconds(dc, x0, y0, size, seconds, text, m.fontSize);
}

void drawStopwatch(HDC dc, int cx, int cy, int size, double fraction, int seconds, std::string_view colour,
                   std::string_view track, std::string_view panel, std::string_view text, int dpi) {
    drawStopwatch(dc, cx, cy, size, fraction, seconds, rgb(colour), rgb(track), rgb(panel), rgb(text), dpi);
}

// The legacy ring needs pens `legacyPen` wide, which the context's one-pixel DC pen cannot be;
// this path only runs without GDI+, so its two pens are made for the call.
void drawStopwatchLegacy(HDC dc, int cx, int cy, int size, double fraction, int seconds, COLORREF colour,
                         COLORREF track, COLORREF panel, COLORREF text, int dpi) {
    const StopwatchMeasures m = stopwatchMeasures(size, dpi);
    const int p = m.legacyPen, k = p / 2;
    const int x0 = cx - size / 2, y0 = cy - size / 2;
    {
        const OwnedPen pen(CreatePen(PS_SOLID, p, track));
        if (pen) {
            const Selection selectBrush(dc, GetStockObject(DC_BRUSH));
            const COLORREF brushBefore = SetDCBrushColor(dc, panel);
            const Selection selectPen(dc, pen.get());
            Ellipse(dc, x0 + k, y0 + k, x0 + size - k, y0 + size - k);
            if (brushBefore != CLR_INVALID) SetDCBrushColor(dc, brushBefore);
        }
    }
    if (fraction > 0.001) {
        const OwnedPen pen(CreatePen(PS_SOLID, p, colour));
        if (pen) {
            const Selection selectPen(dc, pen.get());
            SetArcDirection(dc, AD_CLOCKWISE);
            const double b = 2 * std::numbers::pi * std::min(0.9999, fraction) - std::numbers::pi / 2;
            const double radius = (size - p) / 2.0;
            Arc(dc, x0 + k, y0 + k, x0 + size - k, y0 + size - k, cx, y0 + k,
                cx + static_cast<int>(std::cos(b) * radius), cy + static_cast<int>(std::sin(b) * radius));
        }
    }
    drawSeconds(dc, x0, y0, size, seconds, text, m.fontSize);
}

void drawStopwatchLegacy(HDC dc, int cx, int cy, int size, double fraction, int seconds,
                         std::string_view colour, std::string_view track, std::string_view panel,
                         std::string_view text, int dpi) {
    drawStopwatchLegacy(dc, cx, cy, size, fraction, seconds, rgb(colour), rgb(track), rgb(panel), rgb(text),
                        dpi);
}

} // namespace velquin
