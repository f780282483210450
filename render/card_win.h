#pragma once
// The code cards of the main screen and their countdowns.
#include "session/app.h"

#include <windows.h>

#include <string_view>

namespace velquin {

// A 32-bit premultiplied bitmap of the icon layer, drawn with AlphaBlend. Not owned here.
struct IconBitmap {
    HBITMAP bitmap = nullptr;
    int width = 0;
    int height = 0;
};

// The countdown ring centred at (cx, cy), `size` across: anti-aliased with GDI+ when it runs,
// else drawStopwatchLegacy. `fraction` of the validity remains; `seconds` is written inside.
void drawStopwatch(HDC dc, int cx, int cy, int size, double fraction, int seconds, COLORREF colour,
                   COLORREF track, COLORREF panel, COLORREF text, int dpi);
void drawStopwatch(HDC dc, int cx, int cy, int size, double fraction, int seconds, std::string_view colour,
                   std::string_view track, std::string_view panel, std::string_view text, int dpi);
void drawStopwatchLegacy(HDC dc, int cx, int cy, int size, double fraction, int seconds, COLORREF colour,
                         COLORREF track, COLORREF panel, COLORREF text, int dpi);
void drawStopwatchLegacy(HDC dc, int cx, int cy, int size, double fraction, int seconds,
                         std::string_view colour, std::string_view track, std::string_view panel,
                         std::string_view text, int dpi);

// Draws the card of `item` at (x, y), w x h, and appends its hit record to app.cardHits: its
// face, then its countdown.
void drawCard(App& app, HDC dc, const ItemRef& item, int x, int y, int w, int h);

// The two stages of drawCard. The face is everything but the countdown and changes rarely; the
// countdown changes nearly every tick and covers only countdownArea, which the face leaves plain.
void drawCardFace(App& app, HDC dc, const ItemRef& item, int x, int y, int w, int h);
void drawCardCountdown(App& app, HDC dc, const Item& item, int x, int y, int w, int h);

} // namespace velquin
