// The real main window in a Wine prefix set to 144 DPI (150 %): the window, its controls, their
// fonts and the cards come out 1.5 times their 96-DPI sizes, and a DPI change message lays the
// window out again at the new scale.
#include "render/card_layout.h"
#include "session/scale.h"
#include "shell/controls_win.h"
#include "tests/support/main_window_win.h"

#include <algorithm>

namespace velquin {
namespace {

using testsupport::MainWindowTest;

Rect clientRectOf(HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right, r.bottom};
}

int fontHeightOf(HWND control) {
    LOGFONTW font{};
    const auto handle = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    return handle && GetObjectW(handle, sizeof font, &font) ? font.lfHeight : 0;
}

int clientWidth(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    return r.right - r.left;
}

// The sign-in screen's e-mail box and the two buttons, where the layout rules put them at `dpi`
// for the window's real client width.
void expectSignInControlsAt(const App& app, int dpi) {
    const int W = clientWidth(app.hwnd);
    const int X = signInColumnLeft(W, dpi), B = signInColumnWidth(W, dpi);
    EXPECT_EQ(clientRectOf(app.email), (Rect{X + px(10, dpi), px(291, dpi), X + B - px(10, dpi), px(319, dpi)}))
        << "client width " << W << " at " << dpi;
    EXPECT_EQ(clientRectOf(app.submit).height(), px(44, dpi));
    EXPECT_EQ(fontHeightOf(app.email), -px(16, dpi));
    EXPECT_EQ(fontHeightOf(app.submit), -px(16, dpi));
}

class HighDpi : public MainWindowTest {};

TEST_F(HighDpi, WindowControlsAndFontsAreOneAndAHalfTimesTheirSize) {
    start();
    ASSERT_EQ(app->dpi, 144) << "this test runs in the 144 DPI prefix (VELQUIN_WINEPREFIX)";
    RECT outer{};
    GetWindowRect(app->hwnd, &outer);
    EXPECT_EQ(outer.right - outer.left, 750);
    // 1050 tall, unless the screen's work area is lower (the test display is 1024 high).
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(outer.bottom - outer.top, std::min(1050, static_cast<int>(work.bottom - work.top)));
    EXPECT_GE(outer.top, work.top);
    ASSERT_TRUE(run([&] { return !app->offline && !app->connectionLoading; }));
    ASSERT_GE(clientWidth(app->hwnd), px(440, 144)) << "the wide-column rule applies";
    expectSignInControlsAt(*app, 144);
    // The minimum size the user can drag to scales too.
    MINMAXINFO limits{};
    SendMessageW(app->hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, px(kMinTrackWidth, 144));
    EXPECT_EQ(limits.ptMinTrackSize.y, px(kMinTrackHeight, 144));
}

TEST_F(HighDpi, CardsAreLaidOutAtTheWindowScale) {
    startSignedIn();
    ASSERT_EQ(app->dpi, 144);
    ASSERT_TRUE(run([&] { return !app->cardHits.empty(); }));
    const CardHit first = app->cardHits.front();
    RECT client{};
    GetClientRect(app->hwnd, &client);
    const GridMetrics g = gridMetrics(app->density, client.right, client.bottom, app->searchVisible,
                                      app->items.size(), 144);
    EXPECT_EQ(first.rect, gridCard(g, 0, app->scrollY));
    EXPECT_EQ(first.rect.left, 24);
    EXPECT_EQ(first.rect.top, 129);
    EXPECT_EQ(first.rect.height(), px(densityHeight(app->density), 144));
    // The code line starts where the scaled frame puts the text, and is at least as tall as the
    // smallest code font at this scale.
    const CardParams p =
        cardParams(app->density, first.rect.width(), app->countdownStyle != CountdownStyle::Stopwatch, 144);
    const CardFrame f = cardFrame(p, first.rect.left, first.rect.top, first.rect.width(), first.rect.height());
    EXPECT_EQ(first.code.left, f.textLeft);
    EXPECT_EQ(first.code.right, f.textRight);
    EXPECT_GE(first.code.height(), p.minCodeSize);
    EXPECT_LE(first.code.bottom, f.blockTop + p.block);
}

TEST_F(HighDpi, DpiChangeTakesTheSuggestedRectangleAndLaysOutAgain) {
    start();
    ASSERT_TRUE(run([&] { return !app->offline && !app->connectionLoading; }));
    // As Windows sends it when the window is dragged to a 200 % monitor.
    RECT suggested{40, 30, 40 + 1000, 30 + 980};
    SendMessageW(app->hwnd, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(app->dpi, 192);
    RECT outer{};
    GetWindowRect(app->hwnd, &outer);
    EXPECT_EQ(outer.left, suggested.left);
    EXPECT_EQ(outer.top, suggested.top);
    EXPECT_EQ(outer.right - outer.left, 1000);
    expectSignInControlsAt(*app, 192);

    // And back to 144: the 144 fonts again, and the controls where they were at the start.
    const HFONT before = reinterpret_cast<HFONT>(SendMessageW(app->email, WM_GETFONT, 0, 0));
    RECT back{40, 30, 40 + 750, 30 + 980};
    SendMessageW(app->hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&back));
    expectSignInControlsAt(*app, 144);
    EXPECT_NE(reinterpret_cast<HFONT>(SendMessageW(app->email, WM_GETFONT, 0, 0)), before);
}

} // namespace
} // namespace velquin
