#include "render/draw_win.h"

#include "render/colour.h"
#include "render/gdi_win.h"
#include "session/app.h"

namespace velquin {

void fillRect(HDC dc, int left, int top, int right, int bottom, std::string_view colour) {
    const OwnedBrush brush(CreateSolidBrush(rgb(colour)));
    if (!brush) return;
    const RECT rc{left, top, right, bottom};
    FillRect(dc, &rc, brush.get());
}

void roundBox(HDC dc, const Rect& rect, std::string_view fill, std::string_view border, int corner) {
    const OwnedBrush brush(CreateSolidBrush(rgb(fill)));
    const OwnedPen pen(CreatePen(PS_SOLID, 1, rgb(border)));
    // Without both objects the context's own brush or pen would show through: draw nothing.
    if (!brush || !pen) return;
    // The selections end before the objects are deleted (reverse order of declaration).
    const Selection selectBrush(dc, brush.get());
    const Selection selectPen(dc, pen.get());
    RoundRect(dc, rect.left, rect.top, rect.right, rect.bottom, corner, corner);
}

void textDraw(HDC dc, std::string_view text, int left, int top, int right, int bottom,
              std::string_view colour, HFONT font, UINT flags) {
    const std::wstring wide = w(text);
    const Selection selectFont(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, rgb(colour));
    RECT rc{left, top, right, bottom};
    DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &rc, flags);
}

void updateBrushes(App& app) {
    app.brushes.reset(); // the old four go before the new ones are made
    auto* made = new ThemeBrushes{CreateSolidBrush(rgb(app.theme.BG)), CreateSolidBrush(rgb(app.theme.Input)),
                                  CreateSolidBrush(rgb(app.theme.Dialog)), CreateSolidBrush(rgb(app.theme.Panel))};
    app.brushes = std::shared_ptr<const ThemeBrushes>(made, [](const ThemeBrushes* b) {
        for (HBRUSH brush : {b->BG, b->Input, b->Dialog, b->Panel})
            if (brush) DeleteObject(brush);
        delete b;
    });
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
