#include "render/card_layout.h"
#include "render/card_win.h"
#include "render/draw_win.h"
#include "render/fonts_win.h"
#include "render/gdi_win.h"
#include "render/gdiplus_win.h"
#include "render/ring_raster.h"
#include "session/colour.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <optional>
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
               const StopwatchMeasures& m, int scale) {
    GdipStopwatch g;
    if (GdipCreateFromHDC(dc, &g.graphics) != Gdiplus::Ok || !g.graphics) return false;
    GdipSetSmoothingMode(g.graphics, Gdiplus::SmoothingModeAntiAlias);
    if (scale != 1) GdipScaleWorldTransform(g.graphics, scale, scale, Gdiplus::MatrixOrderPrepend);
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

RGB8 rgb8(COLORREF c) {
    return {GetRValue(c), GetGValue(c), GetBValue(c)};
}

// The bitmap selected into a DC, as pixels the ring rasteriser can draw into with the same effect
// as drawing through the DC: a 32-bit DIB section, logical coordinates that only move (no scale,
// no rotation; `offset` turns them into the bitmap's), and a clip that is one rectangle.
struct DirectPixels {
    PixelView view;
    POINT offset{};
    Rect clip; // in the bitmap's pixels
};

// Whether the DIB section selected into `dc` (pixels at `bits`, offset as directPixels found it)
// keeps its top row first. GetObject reports the height without its sign, so the first pixel in
// memory is marked for a moment and read back through the DC. Asked once per bitmap: the frame's
// stays the same from one tick to the next.
bool topRowFirst(HDC dc, HBITMAP bitmap, std::uint8_t* bits, POINT offset) {
    static HBITMAP knownBitmap = nullptr;
    static void* knownBits = nullptr;
    static bool knownTopDown = true;
    if (bitmap == knownBitmap && bits == knownBits) return knownTopDown;
    static const UniqueMemoryDC probeDC(CreateCompatibleDC(nullptr));
    static std::uint8_t* probeBits = nullptr;
    static const UniqueBitmap probe = [] {
        BITMAPINFO info{};
        info.bmiHeader = {sizeof info.bmiHeader, 1, -1, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* p = nullptr;
        HBITMAP b = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &p, nullptr, 0);
        probeBits = static_cast<std::uint8_t*>(p);
        return UniqueBitmap(b);
    }();
    if (!probeDC || !probe || !probeBits) return true;
    const Selection select(probeDC.get(), probe.get());
    GdiFlush();
    std::uint8_t saved[3];
    std::memcpy(saved, bits, 3);
    // Two marks: the bottom row's first pixel cannot happen to equal both.
    bool topDown = true;
    for (const std::uint8_t mark : {std::uint8_t{0xA5}, std::uint8_t{0x5A}}) {
        for (int i = 0; i < 3; ++i)
            bits[i] = static_cast<std::uint8_t>(saved[i] ^ mark);
        // The source of a copy is not clipped, so the DC's top-left device pixel can be read.
        if (!BitBlt(probeDC.get(), 0, 0, 1, 1, dc, -offset.x, -offset.y, SRCCOPY)) break;
        GdiFlush();
        topDown = topDown && std::memcmp(probeBits, bits, 3) == 0;
    }
    std::memcpy(bits, saved, 3);
    knownBitmap = bitmap;
    knownBits = bits;
    knownTopDown = topDown;
    return topDown;
}

std::optional<DirectPixels> directPixels(HDC dc) {
    const auto bitmap = static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP));
    DIBSECTION dib{};
    if (!bitmap || GetObjectW(bitmap, sizeof dib, &dib) != static_cast<int>(sizeof dib)) return std::nullopt;
    const BITMAP& b = dib.dsBm;
    const bool plainMasks = dib.dsBmih.biCompression == BI_RGB ||
                            (dib.dsBmih.biCompression == BI_BITFIELDS && dib.dsBitfields[0] == 0xFF0000 &&
                             dib.dsBitfields[1] == 0xFF00 && dib.dsBitfields[2] == 0xFF);
    if (!b.bmBits || b.bmBitsPixel != 32 || b.bmWidth <= 0 || b.bmHeight == 0 || !plainMasks)
        return std::nullopt;
    if (GetMapMode(dc) != MM_TEXT) return std::nullopt;
    if (GetGraphicsMode(dc) == GM_ADVANCED) {
        XFORM x{};
        if (!GetWorldTransform(dc, &x) || x.eM11 != 1 || x.eM12 != 0 || x.eM21 != 0 || x.eM22 != 1)
            return std::nullopt;
    }
    POINT corners[2] = {{0, 0}, {1, 1}};
    if (!LPtoDP(dc, corners, 2) || corners[1].x - corners[0].x != 1 || corners[1].y - corners[0].y != 1)
        return std::nullopt;
    DirectPixels d;
    d.offset = corners[0];
    RECT box{};
    switch (GetClipBox(dc, &box)) {
    case SIMPLEREGION:
        d.clip = {box.left + d.offset.x, box.top + d.offset.y, box.right + d.offset.x,
                  box.bottom + d.offset.y};
        break;
    case NULLREGION: d.clip = {}; break;
    default: return std::nullopt; // a clip of several rectangles: GDI+ honours it, the rasteriser would not
    }
    const int height = b.bmHeight < 0 ? -b.bmHeight : b.bmHeight;
    const std::ptrdiff_t stride = b.bmWidthBytes;
    auto* bits = static_cast<std::uint8_t*>(b.bmBits);
    d.view = topRowFirst(dc, bitmap, bits, d.offset)
                 ? PixelView{bits, b.bmWidth, height, stride}
                 : PixelView{bits + (height - 1) * stride, b.bmWidth, height, -stride};
    return d;
}

} // namespace

bool drawRingGdiplus(HDC dc, int cx, int cy, int size, double fraction, COLORREF colour, COLORREF panel,
                     int dpi, int scale) {
    if (!gdiplusToken) return false;
    return paintRing(dc, cx - size / 2, cy - size / 2, size, fraction, colour, panel,
                     stopwatchMeasures(size, dpi), scale);
}

bool drawRingDirect(HDC dc, int cx, int cy, int size, double fraction, COLORREF colour, COLORREF panel,
                    int dpi) {
    const std::optional<DirectPixels> d = directPixels(dc);
    if (!d) return false;
    const int x0 = cx - size / 2 + d->offset.x, y0 = cy - size / 2 + d->offset.y;
    // GDI may still hold drawing of the face in its batch; it lands before the ring goes on.
    GdiFlush();
    drawRing(d->view, d->clip, ringFigure(x0, y0, size, stopwatchMeasures(size, dpi), fraction), rgb8(colour),
             rgb8(panel));
    return true;
}

bool drawsRingDirectly(HDC dc) {
    return directPixels(dc).has_value();
}

std::uint64_t stopwatchRingKey(int cx, int cy, int size, double fraction, COLORREF colour, COLORREF panel,
                               int dpi) {
    return ringKey(ringFigure(cx - size / 2, cy - size / 2, size, stopwatchMeasures(size, dpi), fraction),
                   rgb8(colour), rgb8(panel), rgb8(panel));
}

void drawStopwatch(HDC dc, int cx, int cy, int size, double fraction, int seconds, COLORREF colour,
                   COLORREF track, COLORREF panel, COLORREF text, int dpi) {
    const int x0 = cx - size / 2, y0 = cy - size / 2;
    const StopwatchMeasures m = stopwatchMeasures(size, dpi);
    // Straight into the frame's pixels where they can be reached, else GDI+, else the legacy arc.
    if (!drawRingDirect(dc, cx, cy, size, fraction, colour, panel, dpi) &&
        !drawRingGdiplus(dc, cx, cy, size, fraction, colour, panel, dpi))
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
