#include "render/card_layout.h"
#include "render/card_win.h"
#include "render/colour.h"
#include "render/draw_win.h"
#include "render/fonts_win.h"
#include "render/gdi_win.h"
#include "render/gdiplus_win.h"

#include <algorithm>
#include <array>
#include <cmath>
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

void drawSeconds(HDC dc, int x0, int y0, int size, int seconds, std::string_view text, int fontSize) {
    textDraw(dc, std::to_string(seconds), x0, y0, x0 + size, y0 + size, text, cardFont(fontSize, FW_BOLD),
             DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

} // namespace

void drawStopwatch(HDC dc, int cx, int cy, int size, double fraction, int seconds, std::string_view colour,
                   std::string_view track, std::string_view panel, std::string_view text, int dpi) {
    const auto legacy = [&] { drawStopwatchLegacy(dc, cx, cy, size, fraction, seconds, colour, track, panel, text, dpi); };
    if (!gdiplusToken) return legacy();
    GdipStopwatch g;
    if (GdipCreateFromHDC(dc, &g.graphics) != Gdiplus::Ok || !g.graphics) return legacy();
    GdipSetSmoothingMode(g.graphics, Gdiplus::SmoothingModeAntiAlias);
    g.faint = gdipBrush(argb(colour, 52));
    g.strong = gdipBrush(argb(colour, 255));
    g.face = gdipBrush(argb(panel, 255));
    if (!g.faint || !g.strong || !g.face) return legacy();

    const int x0 = cx - size / 2, y0 = cy - size / 2;
    const StopwatchMeasures m = stopwatchMeasures(size, dpi);
    GdipFillEllipseI(g.graphics, g.faint, x0 + m.inset, y0 + m.inset, m.disc, m.disc);
    const Sector sector = sectorPolygon(cx, cy, m.disc, fraction);
    if (sector.count > 0) {
        std::array<Gdiplus::Point, std::tuple_size_v<decltype(sector.points)>> points;
        for (std::size_t i = 0; i < static_cast<std::size_t>(sector.count); ++i)
            points[i] = Gdiplus::Point(sector.points[i].x, sector.points[i].y);
        GdipFillPolygonI(g.graphics, g.strong, points.data(), sector.count, Gdiplus::FillModeAlternate);
    }
    GdipFillEllipseI(g.graphics, g.face, x0 + m.inset + m.ring, y0 + m.inset + m.ring, m.hole, m.hole);
    if (const auto caps = ringCaps(cx, cy, m, fraction)) {
        GdipFillEllipseI(g.graphics, g.strong, caps->start.x, caps->start.y, caps->size, caps->size);
        GdipFillEllipseI(g.graphics, g.strong, caps->end.x, caps->end.y, caps->size, caps->size);
    }
    // GDI+ may batch; the text below is GDI and must land on top of the finished ring.
    GdipFlush(g.graphics, Gdiplus::FlushIntentionSync);
    drawSeconds(dc, x0, y0, size, seconds, text, m.fontSize);
}

void drawStopwatchLegacy(HDC dc, int cx, int cy, int size, double fraction, int seconds, std::string_view colour,
                         std::string_view track, std::string_view panel, std::string_view text, int dpi) {
    const StopwatchMeasures m = stopwatchMeasures(size, dpi);
    const int p = m.legacyPen, k = p / 2;
    const int x0 = cx - size / 2, y0 = cy - size / 2;
    {
        const OwnedBrush brush(CreateSolidBrush(rgb(panel)));
        const OwnedPen pen(CreatePen(PS_SOLID, p, rgb(track)));
        if (brush && pen) {
            const Selection selectBrush(dc, brush.get());
            const Selection selectPen(dc, pen.get());
            Ellipse(dc, x0 + k, y0 + k, x0 + size - k, y0 + size - k);
        }
    }
    if (fraction > 0.001) {
        const OwnedPen pen(CreatePen(PS_SOLID, p, rgb(colour)));
        if (pen) {
            const Selection selectPen(dc, pen.get());
            SetArcDirection(dc, AD_CLOCKWISE);
            const double b = 2 * std::numbers::pi * std::min(0.9999, fraction) - std::numbers::pi / 2;
            const double radius = (size - p) / 2.0;
            Arc(dc, x0 + k, y0 + k, x0 + size - k, y0 + size - k, cx, y0 + k, cx + static_cast<int>(std::cos(b) * radius),
                cy + static_cast<int>(std::sin(b) * radius));
        }
    }
    drawSeconds(dc, x0, y0, size, seconds, text, m.fontSize);
}

} // namespace velquin
