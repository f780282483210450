/*
 * Paints the quick-pick popup from back to front: the background and search box frame, then the
 * visible rows, then any notice, button and hint, and the outer edge last. paintQuickPick takes
 * the palette once and hands it down, while drawRow splits its rectangle into parts and leaves the
 * icon to drawRowIcon. Nothing is erased between steps, so each one relies on the colours already
 * laid beneath it.
 */
#include "render/quick_pick_win.h"

#include "icons/icons.h"
#include "render/card_layout.h"
#include "render/card_win.h"
#include "render/draw_win.h"
#include "render/fonts_win.h"
#include "render/gdi_win.h"
#include "session/async.h"
#include "session/colour.h"
#include "session/timing.h"

namespace velquin {

namespace {

constexpr UINT kOneLine = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX;

void drawRowIcon(App& app, HDC dc, const Item& item, const Rect& box, COLORREF letter) {
    // The callback carries its own copy of post, so it can queue a continuation later without
    // holding a reference to app.
    const ImageRef image =
        iconFor(app.iconImages, app.iconStore, item, [post = app.host.post](std::function<void()> fn) {
            enqueueContinuation(post, std::move(fn));
        });
    // IconBitmap takes the raw handle, so image must stay in scope until drawIcon has finished.
    // With no image it is empty, and a false return from drawIcon puts the letter in the box
    // instead.
    const IconBitmap icon = image ? IconBitmap{image->HBitmap.get(), image->W, image->H} : IconBitmap{};
    if (!drawIcon(dc, icon, box))
        textDraw(dc, "V", box.left, box.top, box.right, box.bottom, letter,
                 cardFont(box.height() / 2, FW_BOLD), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void drawRow(App& app, HDC dc, const Palette& theme, const Item& item, const Rect& row, bool selected,
             int dpi) {
    // Must match what lies under the row, the Dialog fill or the Focus box, because the stopwatch
    // is given it as its background.
    const COLORREF panel = selected ? theme.Focus : theme.Dialog;
    if (selected) roundBox(dc, row, theme.Focus, theme.Focus, px(8, dpi));
    const QuickPickRowParts parts = quickPickRowParts(row, dpi);
    drawRowIcon(app, dc, item, parts.icon, selected ? theme.FocusText : theme.Meta);
    textDraw(dc, strOr(item, "title", "Velquin"), parts.title.left, parts.title.top, parts.title.right,
             parts.title.bottom, selected ? theme.FocusText : theme.CardTitle, cardFont(px(15, dpi), FW_BOLD),
             kOneLine | DT_BOTTOM);
    textDraw(dc, str(item, "account"), parts.account.left, parts.account.top, parts.account.right,
             parts.account.bottom, selected ? theme.FocusText : theme.Meta, cardFont(px(13, dpi), FW_NORMAL),
             kOneLine);
    textDraw(dc, codeText(str(item, "code"), app.hideCodes), parts.code.left, parts.code.top,
             parts.code.right, parts.code.bottom, selected ? theme.FocusText : theme.Code,
             cardFont(px(21, dpi), FW_BOLD), DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
    const Rect& c = parts.countdown;
    drawStopwatch(dc, (c.left + c.right) / 2, (c.top + c.bottom) / 2, c.width(), progressFraction(app, item),
                  remainingSeconds(app, item), rgb(animationColor(item, app.theme)), theme.Track, panel,
                  selected ? theme.FocusText : theme.CardTitle, dpi);
}

} // namespace

void paintQuickPick(App& app, HDC dc, const QuickPickLayout& layout, const QuickPickView& view,
                    const ItemList& matches, int dpi) {
    const Palette theme = palette(app);
    fillRect(dc, 0, 0, layout.width, layout.height, theme.Dialog);
    roundBox(dc, layout.searchBox, theme.Input, theme.Focus, px(8, dpi));

    const int count = static_cast<int>(matches.size());
    // Row i shows match view.top + i: with 5 matches, top 3 and 6 visible rows, only matches 3 and
    // 4 are drawn. A negative top would become a huge index in the cast below.
    for (int i = 0; i < layout.visibleRows && view.top + i < count; ++i) {
        const ItemRef& item = matches[static_cast<std::size_t>(view.top + i)];
        if (item)
            drawRow(app, dc, theme, *item, quickPickRowRect(layout, i), view.top + i == view.selected, dpi);
    }

    if (const std::string notice = quickPickNotice(app, matches.size()); !notice.empty()) {
        const Rect& n = layout.notice;
        textDraw(dc, notice, n.left, n.top, n.right, n.bottom, theme.Meta, cardFont(px(15, dpi), FW_NORMAL),
                 DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    }
    // Depends on the state alone, not on whether a notice was drawn above.
    if (quickPickState(app) != QuickPickState::Codes) {
        const Rect& b = layout.button;
        roundBox(dc, b, theme.Button, theme.Focus, px(8, dpi));
        textDraw(dc, "Open Velquin", b.left, b.top, b.right, b.bottom, theme.ButtonText,
                 cardFont(px(15, dpi), FW_BOLD), DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    const Rect& h = layout.hint;
    textDraw(dc, quickPickHint(app), h.left, h.top, h.right, h.bottom, theme.Footer,
             cardFont(px(12, dpi), FW_NORMAL), DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    // A popup without a caption draws its own edge, in the theme's colours rather than the
    // system's grey frame.
    const OwnedBrush edge(CreateSolidBrush(theme.Track));
    // FrameRect draws inside this rectangle, so the full client size keeps the right and bottom
    // edges visible.
    const RECT all{0, 0, layout.width, layout.height};
    FrameRect(dc, &all, edge.get());
}

} // namespace velquin
