#include "render/draw_win.h"

#include "session/colour.h"
#include "render/gdi_win.h"
#include "session/app.h"

namespace velquin {

// The primitives paint with the context's own DC brush and DC pen, recoloured per call: a frame
// of the main screen fills and outlines a few hundred shapes thirty times a second, and a brush
// and a pen made and deleted for each of them would be the larger part of its cost.

void fillRect(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
    const COLORREF previous = SetDCBrushColor(dc, colour);
    const RECT rc{left, top, right, bottom};
    FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    if (previous != CLR_INVALID) SetDCBrushColor(dc, previous);
}

void fillRect(HDC dc, int left, int top, int right, int bottom, std::string_view colour) {
    fillRect(dc, left, top, right, bottom, static_cast<COLORREF>(rgb(colour)));
}

void roundBox(HDC dc, const Rect& rect, COLORREF fill, COLORREF border, int corner) {
    const Selection selectBrush(dc, GetStockObject(DC_BRUSH));
    const Selection selectPen(dc, GetStockObject(DC_PEN));
    const COLORREF brushBefore = SetDCBrushColor(dc, fill);
    const COLORREF penBefore = SetDCPenColor(dc, border);
    RoundRect(dc, rect.left, rect.top, rect.right, rect.bottom, corner, corner);
    if (brushBefore != CLR_INVALID) SetDCBrushColor(dc, brushBefore);
    if (penBefore != CLR_INVALID) SetDCPenColor(dc, penBefore);
}

void roundBox(HDC dc, const Rect& rect, std::string_view fill, std::string_view border, int corner) {
    roundBox(dc, rect, static_cast<COLORREF>(rgb(fill)), static_cast<COLORREF>(rgb(border)), corner);
}

void textDraw(HDC dc, std::string_view text, int left, int top, int right, int bottom, COLORREF colour,
              HFONT font, UINT flags) {
    const std::wstring wide = w(text);
    const Selection selectFont(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour);
    RECT rc{left, top, right, bottom};
    DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &rc, flags);
}

void textDraw(HDC dc, std::string_view text, int left, int top, int right, int bottom,
              std::string_view colour, HFONT font, UINT flags) {
    textDraw(dc, text, left, top, right, bottom, static_cast<COLORREF>(rgb(colour)), font, flags);
}

void updateBrushes(App& app) {
    app.brushes.reset(); // the old four go before the new ones are made
    const Palette colours = paletteOf(app.theme);
    auto* made = new ThemeBrushes{CreateSolidBrush(colours.BG), CreateSolidBrush(colours.Input),
                                  CreateSolidBrush(colours.Dialog), CreateSolidBrush(colours.Panel), colours};
    app.brushes = std::shared_ptr<const ThemeBrushes>(made, [](const ThemeBrushes* b) {
        for (HBRUSH brush : {b->BG, b->Input, b->Dialog, b->Panel})
            if (brush) DeleteObject(brush);
        delete b;
    });
}

Palette palette(const App& app) {
    return app.brushes ? app.brushes->colours : paletteOf(app.theme);
}

HBRUSH onCtlColor(App& app, HDC dc, ColourWindow window, UINT message) {
    const auto colours = controlColours(app.theme, window, message);
    if (!colours) return nullptr;
    SetTextColor(dc, rgb(*colours->text));
    SetBkColor(dc, rgb(*colours->background));
    if (!app.brushes) return nullptr;
    switch (colours->brush) {
    case ControlBrush::BG: return app.brushes->BG;
    case ControlBrush::Input: return app.brushes->Input;
    case ControlBrush::Dialog: return app.brushes->Dialog;
    case ControlBrush::Panel: return app.brushes->Panel;
    }
    return nullptr;
}

} // namespace velquin
