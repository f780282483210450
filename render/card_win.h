#pragma once
// The code cards of the main screen and their countdowns.
#include "session/app.h"

#include <windows.h>

#include <cstdint>
#include <string_view>

namespace velquin {

// A 32-bit premultiplied bitmap of the icon layer, drawn with AlphaBlend. Not owned here.
struct IconBitmap {
    HBITMAP bitmap = nullptr;
    int width = 0;
    int height = 0;
};

// The icon fitted into its box, or false when there is no image to draw.
bool drawIcon(HDC dc, const IconBitmap& icon, const Rect& box);

// The countdown ring centred at (cx, cy), `size` across: drawn straight into the pixels of the
// DC's bitmap when it is a 32-bit DIB section (drawRingDirect), else anti-aliased with GDI+ when
// it runs, else drawStopwatchLegacy. `fraction` of the validity remains; `seconds` is written
// inside.
void drawStopwatch(HDC dc, int cx, int cy, int size, double fraction, int seconds, COLORREF colour,
                   COLORREF track, COLORREF panel, COLORREF text, int dpi);
void drawStopwatch(HDC dc, int cx, int cy, int size, double fraction, int seconds, std::string_view colour,
                   std::string_view track, std::string_view panel, std::string_view text, int dpi);
void drawStopwatchLegacy(HDC dc, int cx, int cy, int size, double fraction, int seconds, COLORREF colour,
                         COLORREF track, COLORREF panel, COLORREF text, int dpi);
void drawStopwatchLegacy(HDC dc, int cx, int cy, int size, double fraction, int seconds,
                         std::string_view colour, std::string_view track, std::string_view panel,
                         std::string_view text, int dpi);

// The ring alone, without the seconds, each way drawStopwatch may draw it; false when that way
// cannot draw into `dc`. drawRingDirect needs the DC's bitmap to be a 32-bit DIB section, its
// coordinates unscaled and its clip one rectangle; drawRingGdiplus needs GDI+ and draws `scale`
// times larger (tests compare the two ways against a finely drawn GDI+ ring).
bool drawRingDirect(HDC dc, int cx, int cy, int size, double fraction, COLORREF colour, COLORREF panel,
                    int dpi);
bool drawRingGdiplus(HDC dc, int cx, int cy, int size, double fraction, COLORREF colour, COLORREF panel,
                     int dpi, int scale = 1);

// Whether drawStopwatch draws into `dc` straight into its pixels, and then a key of the ring's
// pixels over a plain panel: equal for two fractions exactly when the ring looks the same.
bool drawsRingDirectly(HDC dc);
std::uint64_t stopwatchRingKey(int cx, int cy, int size, double fraction, COLORREF colour, COLORREF panel,
                               int dpi);

// Draws the card of `item` at (x, y), w x h, and appends its hit record to app.cardHits: its
// face, then its countdown.
void drawCard(App& app, HDC dc, const ItemRef& item, int x, int y, int w, int h);

// The two stages of drawCard. The face is everything but the countdown and changes rarely; the
// countdown changes nearly every tick and covers only countdownArea, which the face leaves plain.
void drawCardFace(App& app, HDC dc, const ItemRef& item, int x, int y, int w, int h);
void drawCardCountdown(App& app, HDC dc, const Item& item, int x, int y, int w, int h);

} // namespace velquin
