/*
 * Paints the owner-drawn buttons from the DRAWITEMSTRUCT that Windows supplies for each redraw.
 * Every painter first fills the whole rectangle with the colour of the surface behind it, then
 * draws its face and caption, and ends with the focus frame. A null item is ignored. Nothing is
 * kept between calls: state, caption and colours are read afresh each time.
 */
#include "render/buttons_win.h"

#include "session/colour.h"
#include "render/draw_win.h"
#include "render/fonts_win.h"
#include "service/text_win.h"

#include <string>

namespace velquin {

namespace {

constexpr UINT kCentredLine = DT_CENTER | DT_VCENTER | DT_SINGLELINE;

Rect rectOf(const RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}

// Takes at most 255 characters, as the buffer also holds the terminator; a longer caption is cut
// there. An empty caption and a failed call both give 0 and so an empty string.
std::string buttonText(HWND button) {
    wchar_t text[256] = {};
    const int n = GetWindowTextW(button, text, static_cast<int>(std::size(text)));
    return narrow(std::wstring_view(text, static_cast<std::size_t>(n > 0 ? n : 0)));
}

void label(HDC dc, const DRAWITEMSTRUCT* item, COLORREF colour) {
    const RECT& r = item->rcItem;
    textDraw(dc, buttonText(item->hwndItem), r.left, r.top, r.right, r.bottom, colour, fontButton,
             kCentredLine);
}

// The dotted frame of the control with the keyboard focus, `inset` inside its edge, while the
// window shows keyboard cues. DrawFocusRect inverts what is under it, so it shows on any face.
void focusFrame(const DRAWITEMSTRUCT* item, int inset) {
    // Negative amounts shrink the rectangle on all sides: with an inset of 4, a 100 x 30 button
    // gets a 92 x 22 frame. Since the frame inverts pixels, a second call on the same spot would
    // erase it, so it is drawn once, over the finished face.
    if (!(item->itemState & ODS_FOCUS) || (item->itemState & ODS_NOFOCUSRECT)) return;
    RECT frame = item->rcItem;
    InflateRect(&frame, -inset, -inset);
    DrawFocusRect(item->hDC, &frame);
}

} // namespace

void drawOwnerButton(App& app, const DRAWITEMSTRUCT* item, bool primary) {
    if (!item) return;
    const Palette t = palette(app);
    const RECT& r = item->rcItem;
    // Without the test of app.hwnd, a null main window would equal the null that GetParent returns
    // for a control with no parent.
    const bool onMain = app.hwnd && GetParent(item->hwndItem) == app.hwnd;
    // The rounded box leaves the corners uncovered, so they must already show the colour of the
    // window behind.
    fillRect(item->hDC, r.left, r.top, r.right, r.bottom, onMain ? t.BG : t.Dialog);
    COLORREF face = primary ? t.Focus : t.Button;
    const COLORREF border = primary ? t.Focus : t.Track;
    // Only the face changes while the button is pressed; the border keeps its colour.
    if (item->itemState & ODS_SELECTED)
        face = rgb(blendHex(primary ? app.theme.Focus : app.theme.Button, app.theme.BG, 0.18));
    roundBox(item->hDC, rectOf(r), face, border, px(10, app.dpi));
    label(item->hDC, item, primary ? t.FocusText : t.ButtonText);
    focusFrame(item, px(4, app.dpi));
}

void drawDangerButton(App& app, const DRAWITEMSTRUCT* item) {
    if (!item) return;
    const RECT& r = item->rcItem;
    fillRect(item->hDC, r.left, r.top, r.right, r.bottom, palette(app).Dialog);
    // The reds are fixed and do not follow the theme; the darker one is the pressed face.
    const COLORREF face = (item->itemState & ODS_SELECTED) ? RGB(0xB9, 0x1C, 0x1C) : RGB(0xDC, 0x26, 0x26);
    roundBox(item->hDC, rectOf(r), face, RGB(0x99, 0x1B, 0x1B), px(10, app.dpi));
    label(item->hDC, item, RGB(0xFF, 0xFF, 0xFF));
    focusFrame(item, px(4, app.dpi));
}

void drawColorPickerButton(App& app, const DRAWITEMSTRUCT* item, std::string_view colour) {
    if (!item) return;
    const Palette t = palette(app);
    const RECT& r = item->rcItem;
    const int d = app.dpi;
    fillRect(item->hDC, r.left, r.top, r.right, r.bottom, t.Dialog);
    roundBox(item->hDC, rectOf(r), t.Button, t.Track, px(10, d));
    // At 96 dpi the swatch is 26 wide, from 12 to 38, and the caption starts at 50, leaving a gap
    // of 12.
    roundBox(item->hDC, Rect{r.left + px(12, d), r.top + px(8, d), r.left + px(38, d), r.bottom - px(8, d)},
             static_cast<COLORREF>(rgb(colour)), t.Track, px(7, d));
    textDraw(item->hDC, "Choose Card Color", r.left + px(50, d), r.top, r.right - px(12, d), r.bottom,
             t.ButtonText, fontButton, DT_VCENTER | DT_SINGLELINE);
    focusFrame(item, px(4, d));
}

void drawLinkButton(App& app, const DRAWITEMSTRUCT* item) {
    if (!item) return;
    const Palette t = palette(app);
    const RECT& r = item->rcItem;
    fillRect(item->hDC, r.left, r.top, r.right, r.bottom, t.BG);
    // DT_NOPREFIX shows an ampersand in the text as it is, where the captions drawn by `label` use
    // it to underline the next letter.
    textDraw(item->hDC, buttonText(item->hwndItem), r.left, r.top, r.right, r.bottom, t.Focus, fontSmall,
             kCentredLine | DT_NOPREFIX);
    focusFrame(item, px(2, app.dpi));
}

} // namespace velquin
