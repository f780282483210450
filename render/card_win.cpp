/*
 * Paints one card on a device context in two passes: a face with box, icon and texts, then a
 * countdown as ring or bar. Both passes work out the same layout from the same density, size,
 * style and dpi, so either can be repeated alone over the other's result. The face must come
 * first, because its panel fill would cover a countdown already there. Drawing a face also appends
 * the record that ties the card's rectangles to its item.
 */
#include "render/card_win.h"

#include "icons/icons.h"
#include "session/async.h"

#include "render/card_layout.h"
#include "session/colour.h"
#include "render/draw_win.h"
#include "render/fonts_win.h"
#include "render/gdi_win.h"
#include "session/timing.h"

#include <algorithm>
#include <chrono>
#include <string_view>

namespace velquin {

bool drawIcon(HDC dc, const IconBitmap& icon, const Rect& box) {
    if (!icon.bitmap) return false;
    const Rect at = fitIcon(box.left, box.top, box.width(), icon.width, icon.height);
    const BitmapSource source(icon.bitmap);
    if (!source.dc()) return false;
    SetStretchBltMode(dc, HALFTONE);
    // Constant alpha 255 leaves the blending to each pixel's own alpha, which is why the bitmap
    // must be premultiplied.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    return AlphaBlend(dc, at.left, at.top, at.width(), at.height(), source.dc(), 0, 0, icon.width,
                      icon.height, blend) != FALSE;
}

namespace {

// "Copied" on a pill in the theme's focus colours (the pair every theme keeps readable, as on the
// selected sign-in tab), over the code it was copied from: as wide as that code, so none of its
// digits shows beside the word, and never wider than `room`, at its left or, for the next code,
// at its right.
void drawCopyMark(HDC dc, const Palette& theme, const Rect& room, int codeWidth, bool alignRight, int fontSize,
                  int dpi) {
    constexpr std::string_view kCopied = "Copied";
    HFONT font = cardFont(fontSize, FW_BOLD);
    const int pad = px(10, dpi);
    // With codeWidth 120, a word 60 wide and paddings of 8 and 10, this is max(128, 80) = 128, cut
    // down if the room is narrower.
    const int width = std::min(room.width(), std::max(codeWidth + px(8, dpi), cardTextWidth(dc, kCopied, font) + 2 * pad));
    // Starting px(4) early splits the px(8) of extra width evenly on both sides of the code. The
    // right-aligned pill ends flush with the room instead.
    const int left = alignRight ? room.right - width : room.left - px(4, dpi);
    const Rect pill{left, room.top, left + width, room.bottom};
    roundBox(dc, pill, theme.Focus, theme.Focus, std::min(pill.height(), px(16, dpi)));
    textDraw(dc, kCopied, pill.left, pill.top, pill.right, pill.bottom, theme.FocusText, font,
             DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

} // namespace

// A null item draws nothing and leaves no hit record.
void drawCardFace(App& app, HDC dc, const ItemRef& item, int x, int y, int w, int h) {
    if (!item) return;
    const Palette theme = palette(app);
    const bool stopwatch = app.countdownStyle == CountdownStyle::Stopwatch;
    const CardParams p = cardParams(app.density, w, !stopwatch, app.dpi);
    const CardFrame f = cardFrame(p, x, y, w, h);

    roundBox(dc, f.card, theme.Panel, theme.Track, p.corner);
    const std::string colour = str(*item, "color");
    const COLORREF strip = colour.empty() ? theme.Focus : rgb(colour);
    roundBox(dc, f.strip, strip, strip, px(6, app.dpi));

    // The item's icon, or the logo while it loads or when it has none; the letter V stands in
    // when not even the logo could be decoded. `image` keeps the bitmap alive while drawn.
    const ImageRef image =
        iconFor(app.iconImages, app.iconStore, *item, [post = app.host.post](std::function<void()> fn) {
            // The callback captures a copy of the post function rather than a reference to app.
            enqueueContinuation(post, std::move(fn));
        });
    // Without an image the bitmap stays null, so drawIcon returns false and the letter is drawn; a
    // failed blend ends the same way.
    const IconBitmap icon = image ? IconBitmap{image->HBitmap.get(), image->W, image->H} : IconBitmap{};
    if (!drawIcon(dc, icon, f.icon))
        textDraw(dc, "V", f.icon.left, f.icon.top, f.icon.right, f.icon.bottom, theme.Meta,
                 cardFont(p.iconSize / 2, FW_BOLD), DT_CENTER | DT_VCENTER | DT_SINGLELINE);

    const std::string code = codeText(str(*item, "code"), app.hideCodes);
    const std::string next = "Next: " + codeText(str(*item, "next_code"), app.hideCodes);
    int codeSize = p.codeSize;
    // Shrinks one step at a time until the code fits. At minCodeSize it stops even if the text is
    // still too wide, and the draw below then clips it.
    while (codeSize > p.minCodeSize && cardTextWidth(dc, code, cardFont(codeSize, FW_BOLD)) > f.available)
        --codeSize;
    int nextSize = p.nextSize;
    while (nextSize > p.minNextSize && cardTextWidth(dc, next, cardFont(nextSize, FW_NORMAL)) > p.column)
        --nextSize;

    // Needs the final codeSize, so it has to follow the shrinking loop.
    const CardLines lines = cardLines(p, f, codeSize);
    constexpr UINT kOneLineEllipsis = DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX;
    textDraw(dc, strOr(*item, "title", "Velquin"), lines.title.left, lines.title.top, lines.title.right,
             lines.title.bottom, theme.CardTitle, cardFont(p.titleSize, FW_BOLD), kOneLineEllipsis);
    textDraw(dc, str(*item, "account"), lines.account.left, lines.account.top, lines.account.right,
             lines.account.bottom, theme.Meta, cardFont(p.accountSize, FW_NORMAL), kOneLineEllipsis);
    HFONT codeFont = cardFont(codeSize, FW_BOLD);
    HFONT nextFont = cardFont(nextSize, FW_NORMAL);
    textDraw(dc, code, lines.code.left, lines.code.top, lines.code.right, lines.code.bottom, theme.Code,
             codeFont, DT_SINGLELINE | DT_NOPREFIX);
    const TEXTMETRICW codeMetrics = cardTextMetrics(dc, codeFont);
    const TEXTMETRICW nextMetrics = cardTextMetrics(dc, nextFont);
    // Puts both codes on one baseline: with a top of 100 and ascents of 30 and 12, nextTop is 118
    // and both baselines lie at 130.
    const int nextTop = lines.code.top + codeMetrics.tmAscent - nextMetrics.tmAscent;
    textDraw(dc, next, f.contentRight - p.column, nextTop, f.contentRight, nextTop + nextMetrics.tmHeight,
             theme.Meta, nextFont, DT_SINGLELINE | DT_RIGHT | DT_NOPREFIX);

    // Comes after both codes are drawn, since the pill has to cover their digits.
    if (const auto mark = copyMarkOn(app.copyMark, item.get(), std::chrono::steady_clock::now())) {
        if (*mark == CopyWhich::Current) {
            const int bottom = std::min<int>(lines.code.bottom, lines.code.top + codeMetrics.tmHeight);
            // The word is set at three fifths of the code's size, but not below minNextSize: 30
            // gives 18.
            drawCopyMark(dc, theme, Rect{lines.code.left, lines.code.top, lines.code.left + f.available, bottom},
                         cardTextWidth(dc, code, codeFont), false, std::max(p.minNextSize, codeSize * 3 / 5), app.dpi);
        } else {
            drawCopyMark(dc, theme,
                         Rect{f.contentRight - p.column, nextTop - px(2, app.dpi), f.contentRight,
                              nextTop + nextMetrics.tmHeight + px(2, app.dpi)},
                         cardTextWidth(dc, next, nextFont), true, nextSize, app.dpi);
        }
    }

    // Nothing here clears the list, so drawing a face again without emptying it adds a second
    // record for the same card.
    app.cardHits.push_back({f.card, lines.code, item});
}

// Takes a reference, so the caller checks for null first. It adds no hit record and can run on
// every tick.
void drawCardCountdown(App& app, HDC dc, const Item& item, int x, int y, int w, int h) {
    const Palette theme = palette(app);
    const bool stopwatch = app.countdownStyle == CountdownStyle::Stopwatch;
    const CardParams p = cardParams(app.density, w, !stopwatch, app.dpi);
    const CardFrame f = cardFrame(p, x, y, w, h);
    const double fraction = progressFraction(app, item);
    const COLORREF countdown = rgb(animationColor(item, app.theme));
    if (stopwatch) {
        const Point c = stopwatchCentre(p, f);
        // The track colour matters only if the legacy ring is used.
        drawStopwatch(dc, c.x, c.y, p.stopwatch, fraction, remainingSeconds(app, item), countdown, theme.Track,
                      theme.Panel, theme.CardTitle, app.dpi);
    } else {
        const Rect& bar = f.progressTrack;
        // Repainting the whole track first erases the end of a longer bar left by the previous
        // tick.
        fillRect(dc, bar.left, bar.top, bar.right, bar.bottom, theme.Track);
        if (const int filled = progressFill(f, fraction); filled > 0)
            fillRect(dc, bar.left, bar.top, bar.left + filled, bar.bottom, countdown);
    }
}

void drawCard(App& app, HDC dc, const ItemRef& item, int x, int y, int w, int h) {
    if (!item) return;
    drawCardFace(app, dc, item, x, y, w, h);
    drawCardCountdown(app, dc, *item, x, y, w, h);
}

} // namespace velquin
