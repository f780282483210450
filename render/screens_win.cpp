#include "render/screens_win.h"

#include "render/card_images_win.h"
#include "render/card_layout.h"
#include "render/draw_win.h"
#include "render/fonts_win.h"
#include "render/gdi_win.h"
#include "render/lock_screen.h"
#include "session/app_lock_flow.h"
#include "render/picture_key.h"
#include "session/sign_in_tabs.h"
#include "session/theme.h"

#include <string>
#include <string_view>
#include <vector>

namespace velquin {

namespace {

constexpr UINT kCentredLine = DT_CENTER | DT_VCENTER | DT_SINGLELINE; // 37

void drawLogo(App& app, HDC dc, int left, int top, int size) {
    const ImageRef image = app.iconImages.logoImage;
    if (!image || !image->HBitmap) return;
    const IconBitmap logo{image->HBitmap.get(), image->W, image->H};
    const BitmapSource source(logo.bitmap);
    if (!source.dc()) return;
    SetStretchBltMode(dc, HALFTONE);
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(dc, left, top, size, size, source.dc(), 0, 0, logo.width, logo.height, blend);
}

std::string localClockText() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return clockText(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute);
}

// Windows draws the keyboard focus only once the keyboard has been used, and only in the window
// that has the focus (pictures painted without a window show it whenever it was asked for).
bool showsKeyboardFocus(const App& app) {
    return app.keyboardCues && (!app.hwnd || GetFocus() == static_cast<HWND>(app.hwnd));
}

// The focused card's ring, in the theme's Focus colour over the card's own edge: inside the card,
// so the list's clip at its top never cuts it.
void drawFocusRing(App& app, HDC dc, const Rect& r) {
    const CardParams p =
        cardParams(app.density, r.width(), app.countdownStyle != CountdownStyle::Stopwatch, app.dpi);
    const OwnedPen pen(CreatePen(PS_INSIDEFRAME, px(3, app.dpi), palette(app).Focus));
    if (!pen) return;
    const Selection outline(dc, pen.get());
    const Selection hollow(dc, GetStockObject(NULL_BRUSH));
    RoundRect(dc, r.left, r.top, r.right, r.bottom, p.corner, p.corner);
}

// The scroll bar only shows where the list stands; it is told nothing while there is no window
// (previews and pixel tests paint without one).
// Every frame asks for the same bar; the window is told only what changed, since each call
// repaints the bar, thirty times a second for nothing.
void updateScrollBar(App& app, const GridMetrics& g, int height) {
    if (!app.hwnd) return;
    const bool wanted = g.maxScroll > 0;
    const bool shown = (GetWindowLongPtrW(app.hwnd, GWL_STYLE) & WS_VSCROLL) != 0;
    if (wanted != shown) ShowScrollBar(app.hwnd, SB_VERT, wanted);
    if (!wanted) return;
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = g.contentHeight - g.gap;
    info.nPage = static_cast<UINT>(std::max(1, height - g.listTop - px(18, app.dpi)));
    info.nPos = app.scrollY;
    SCROLLINFO now{};
    now.cbSize = sizeof now;
    now.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    if (wanted == shown && GetScrollInfo(app.hwnd, SB_VERT, &now) && now.nMin == info.nMin &&
        now.nMax == info.nMax && now.nPage == info.nPage && now.nPos == info.nPos)
        return;
    SetScrollInfo(app.hwnd, SB_VERT, &info, TRUE);
}

bool cardInView(const GridMetrics& g, const Rect& r, int height) {
    return r.bottom >= g.listTop && r.top <= height;
}

Rect intersection(const Rect& a, const Rect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

// Everything the main screen's pixels depend on besides its cards' faces and countdowns, whose
// pictures have keys of their own: empty on the other screens, whose frames are never reused.
std::optional<std::uint64_t> sceneKey(App& app, const RECT& client, MenuBarPainter menuBar, const ItemList& shown) {
    if (app.offline || !app.authenticated || isLocked(app.lock)) return std::nullopt;
    PictureKey k;
    k.add(client.right);
    k.add(client.bottom);
    k.add(app.dpi);
    k.add(palette(app));
    k.add(paletteOf(app.theme)); // the menu bar's colours
    k.add(menuBar);
    for (const menuHit& m : app.menus)
        k.add(std::string_view(m.title));
    k.add(std::string_view(localClockText()));
    k.add(app.density);
    k.add(app.countdownStyle);
    k.add(app.hideCodes);
    k.add(app.searchVisible);
    for (const auto& [window, rect] : app.inputRects) {
        k.add(window);
        k.add(rect);
    }
    k.add(app.scrollY);
    k.add(app.focusedCard);
    k.add(showsKeyboardFocus(app));
    k.add(shown.size());
    for (const ItemRef& item : shown)
        k.add(item.get());
    return k.take();
}

// The frame holds the screen as it would be painted now, but for countdowns that moved; `shown`
// is the list as the screen shows it now.
bool frameShows(App& app, const ShownFrame& frame, const RECT& client, MenuBarPainter menuBar,
                const ItemList& shown) {
    return frame.scene && frame.kept.memory && frame.kept.width == client.right &&
           frame.kept.height == client.bottom && frame.scene == sceneKey(app, client, menuBar, shown);
}

} // namespace

bool paintFrame(App& app, ShownFrame& frame, HDC target, const RECT& client, MenuBarPainter menuBar) {
    // Taken before the paint: a clock that turns a minute during it, or a list the paint moves
    // back within its range, then tells the next tick that the frame is not the present one.
    ItemList filtered;
    const std::optional<std::uint64_t> scene =
        sceneKey(app, client, menuBar, filteredItems(app.items, app.searchText, filtered));
    frame.scene.reset();
    bool buffered = false;
    {
        PaintBuffer buffer(target, client, &frame.kept);
        paintScreen(app, buffer.dc(), client, menuBar);
        buffered = buffer.buffered();
    }
    if (buffered) frame.scene = scene;
    return buffered;
}

bool advanceFrame(App& app, ShownFrame& frame, const RECT& client, MenuBarPainter menuBar,
                  std::vector<Rect>& changed) {
    ItemList filtered;
    const ItemList& shown = filteredItems(app.items, app.searchText, filtered);
    if (!frameShows(app, frame, client, menuBar, shown)) return false;
    const GridMetrics g =
        gridMetrics(app.density, client.right, client.bottom, app.searchVisible, shown.size(), app.dpi);
    const Rect list{0, g.listTop, client.right, client.bottom};
    HDC dc = frame.kept.memory.get();
    const int saved = SaveDC(dc);
    if (!saved) return false;
    IntersectClipRect(dc, list.left, list.top, list.right, list.bottom);
    bool whole = true;
    for (std::size_t i = 0; i < shown.size() && whole; ++i) {
        const Rect r = gridCard(g, i, app.scrollY);
        if (!cardInView(g, r, client.bottom)) continue;
        const std::optional<Rect> area = redrawCountdownKept(app, dc, shown[i], r, list);
        if (!area) {
            whole = false;
        } else if (const Rect seen = intersection(*area, list); seen.width() > 0 && seen.height() > 0) {
            changed.push_back(seen);
        }
    }
    RestoreDC(dc, saved);
    // A frame left half brought on is no picture of any moment.
    if (!whole) frame.scene.reset();
    return whole;
}

namespace {

// The main window's frame, and the parts of it that the tick drew and the window has not yet
// been shown.
struct WindowFrame {
    ShownFrame frame;
    UniqueRegion moved{CreateRectRgn(0, 0, 0, 0)};
    std::vector<Rect> changed; // reused by every tick
};

WindowFrame& windowFrame() {
    static WindowFrame kept; // the one main window's
    return kept;
}

// True when everything the window needs painted is what the tick drew since the last paint.
bool onlyMovedNeedsPaint(HWND hwnd, HRGN moved) {
    const UniqueRegion update(CreateRectRgn(0, 0, 0, 0));
    if (!update || !moved || GetUpdateRgn(hwnd, update.get(), FALSE) == ERROR) return false;
    return CombineRgn(update.get(), update.get(), moved, RGN_DIFF) == NULLREGION;
}

} // namespace

bool paint(App& app, HWND hwnd, MenuBarPainter menuBar) {
    WindowFrame& kept = windowFrame();
    RECT rc{};
    GetClientRect(hwnd, &rc);
    ItemList filtered;
    const bool copy = onlyMovedNeedsPaint(hwnd, kept.moved.get()) &&
                      frameShows(app, kept.frame, rc, menuBar, filteredItems(app.items, app.searchText, filtered));
    if (kept.moved) SetRectRgn(kept.moved.get(), 0, 0, 0, 0);
    // A frame painted afresh goes to the whole window, not only to the part asked for: outside
    // that part the window shows the last frame, which is not what the new one holds, and the
    // next ticks copy only what moves.
    if (!copy) InvalidateRect(hwnd, nullptr, FALSE);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return true;
    if (rc.right > 0 && rc.bottom > 0) {
        const RECT& p = ps.rcPaint;
        if (copy)
            BitBlt(dc, p.left, p.top, p.right - p.left, p.bottom - p.top, kept.frame.kept.memory.get(), p.left,
                   p.top, SRCCOPY);
        else
            paintFrame(app, kept.frame, dc, rc, menuBar);
    }
    EndPaint(hwnd, &ps);
    return !copy;
}

void redrawMoved(App& app, HWND hwnd, MenuBarPainter menuBar) {
    RECT client;
    if (IsIconic(hwnd) || !IsWindowVisible(hwnd) || !GetClientRect(hwnd, &client) || IsRectEmpty(&client)) return;
    WindowFrame& kept = windowFrame();
    kept.changed.clear();
    if (!kept.moved || !advanceFrame(app, kept.frame, client, menuBar, kept.changed)) {
        InvalidateRect(hwnd, nullptr, FALSE);
        return;
    }
    for (const Rect& r : kept.changed) {
        const RECT area{r.left, r.top, r.right, r.bottom};
        InvalidateRect(hwnd, &area, FALSE);
        const UniqueRegion part(CreateRectRgnIndirect(&area));
        if (part) CombineRgn(kept.moved.get(), kept.moved.get(), part.get(), RGN_OR);
    }
}

void paintScreen(App& app, HDC dc, const RECT& client, MenuBarPainter menuBar) {
    fillRect(dc, 0, 0, client.right, client.bottom, palette(app).BG);
    if (app.offline)
        paintOffline(app, dc, client);
    else if (app.authenticated && isLocked(app.lock))
        paintLocked(app, dc, client);
    else if (app.authenticated)
        paintMain(app, dc, client, menuBar);
    else
        paintLogin(app, dc, client);
}

void paintOffline(App& app, HDC dc, const RECT& client) {
    const int d = app.dpi;
    fillRect(dc, 0, 0, client.right, client.bottom, RGB(0x00, 0x00, 0x00));
    const int cx = client.right / 2;
    drawLogo(app, dc, cx - px(72, d), px(62, d), px(144, d));
    textDraw(dc, app.connectionLoading ? "Loading" : "No Internet Connection", cx - px(220, d), px(232, d),
             cx + px(220, d), px(280, d), RGB(0xFF, 0xFF, 0xFF), fontTitle, kCentredLine);
    textDraw(dc, app.offlineStatus, cx - px(205, d), px(292, d), cx + px(205, d), px(350, d),
             RGB(0xAC, 0xB5, 0xC3), fontBody, DT_CENTER | DT_NOPREFIX);
}

void paintLogin(App& app, HDC dc, const RECT& client) {
    const int d = app.dpi;
    const Palette t = palette(app);
    const int width = client.right;
    const int cx = width / 2;
    drawLogo(app, dc, cx - px(42, d), px(30, d), px(84, d));
    textDraw(dc, "Velquin", cx - px(220, d), px(122, d), cx + px(220, d), px(158, d), t.Title, fontTitle,
             kCentredLine);

    for (const SignInTab& tab : signInTabs(width, d)) {
        const bool active = app.loginMode == tab.mode;
        const Rect& r = tab.rect;
        roundBox(dc, r, active ? t.Focus : t.Button, t.Track, px(12, d));
        textDraw(dc, tab.label, r.left, r.top, r.right, r.bottom, active ? t.FocusText : t.ButtonText,
                 fontBody, kCentredLine);
    }
    paintInputShells(app, dc);

    const int columnWidth = width >= px(440, d) ? px(380, d) : std::max(px(280, d), width - px(50, d));
    const int left = (width - columnWidth) / 2, right = left + columnWidth;
    std::string_view first = "Email address", second = "Password";
    int base = 458;
    if (app.loginMode == SignInMode::Link) {
        first = "Device linking code";
        second = {};
        base = 370;
    } else if (app.loginMode == SignInMode::Recovery) {
        second = "Recovery code";
    }
    constexpr UINT kLabel = DT_SINGLELINE | DT_NOPREFIX;
    textDraw(dc, first, left + px(2, d), px(251, d), right, px(273, d), t.Meta, fontSmall, kLabel);
    if (!second.empty())
        textDraw(dc, second, left + px(2, d), px(339, d), right, px(361, d), t.Meta, fontSmall, kLabel);
    if (!app.loginStatus.empty())
        textDraw(dc, app.loginStatus, left, px(base + 110, d), right, px(base + 150, d), t.Danger, fontSmall,
                 DT_NOPREFIX);
}

// Nothing of the codes: no menu bar (its titles lead to names), no card, no search text.
void paintLocked(App& app, HDC dc, const RECT& client) {
    const int d = app.dpi;
    const Palette t = palette(app);
    const LockScreenLayout l = lockScreenLayout(client.right, d, helloOffered(app));
    drawLogo(app, dc, l.logo.left, l.logo.top, l.logo.width());
    textDraw(dc, kLockedHeading, l.heading.left, l.heading.top, l.heading.right, l.heading.bottom, t.Title, fontTitle,
             kCentredLine);
    textDraw(dc, kPinLabel, l.label.left, l.label.top, l.label.right, l.label.bottom, t.Meta, fontSmall,
             DT_SINGLELINE | DT_NOPREFIX);
    // The PIN box, the buttons and "Forgot PIN?" are child controls, drawn by themselves.
    paintInputShells(app, dc);
    if (!app.lock.status.empty())
        textDraw(dc, app.lock.status, l.status.left, l.status.top, l.status.right, l.status.bottom, t.Danger, fontSmall,
                 DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
}

void paintInputShells(App& app, HDC dc) {
    const Palette t = palette(app);
    for (const auto& [window, rect] : app.inputRects)
        roundBox(dc, rect, t.Input, t.Track, px(10, app.dpi));
}

void paintMain(App& app, HDC dc, const RECT& client, MenuBarPainter menuBar) {
    const int d = app.dpi;
    const Palette t = palette(app);
    const int width = client.right, height = client.bottom;
    if (menuBar) menuBar(app, dc, client);
    textDraw(dc, "Velquin", px(16, d), px(44, d), width / 2, px(76, d), t.Title, fontTitle,
             DT_VCENTER | DT_SINGLELINE);
    textDraw(dc, localClockText(), width / 2, px(48, d), width - px(16, d), px(74, d), t.Date, fontSmall,
             DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    paintInputShells(app, dc);

    const ItemList shown = filteredItems(app.items, app.searchText);
    const GridMetrics g = gridMetrics(app.density, width, height, app.searchVisible, shown.size(), d);
    app.maxScroll = g.maxScroll;
    if (app.scrollY > app.maxScroll) app.scrollY = app.maxScroll;
    if (app.scrollY < 0) app.scrollY = 0;
    updateScrollBar(app, g, height);

    app.cardHits.clear();
    {
        // Cards scrolled partly above the list never cover the header, the search shell or the bar.
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, 0, g.listTop, width, height);
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const Rect r = gridCard(g, i, app.scrollY);
            if (!cardInView(g, r, height)) continue;
            drawCardKept(app, dc, shown[i], r, Rect{0, g.listTop, width, height});
            if (static_cast<int>(i) == app.focusedCard && showsKeyboardFocus(app)) drawFocusRing(app, dc, r);
        }
        if (saved) RestoreDC(dc, saved);
        forgetUnpaintedCards();
    }
    // At the minimum width the hint is wider than its line; it wraps rather than losing its ends.
    if (shown.empty())
        textDraw(dc, emptyListHint(!app.items.empty()), px(30, d), g.listTop + px(60, d), width - px(30, d), g.listTop + px(110, d),
                 t.Meta, fontBody, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
}

} // namespace velquin
