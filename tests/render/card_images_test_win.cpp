// The main screen with cards copied from their last pictures is the main screen drawn afresh,
// pixel for pixel, through every kind of change a card sees while the window is open.
#include "icons/icons_win.h"
#include "render/card_images_win.h"
#include "render/draw_win.h"
#include "render/gdi_win.h"
#include "render/fonts_win.h"
#include "render/gdiplus_win.h"
#include "render/screens_win.h"
#include "session/theme.h"
#include "tests/support/picture_win.h"
#include "tests/render/canvas_win.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace velquin {
namespace {

using testsupport::Canvas;

// A period so long that the few milliseconds between two paints never move a ring's pixels,
// and the service clock pinned again before every paint, so both ways draw the same moment.
constexpr double kPeriod = 1e9;
constexpr double kMomentMs = 1.9e15;

using testsupport::opaquePicture;

class CardImages : public ::testing::Test {
  protected:
    static constexpr int kWidth = 500, kHeight = 700;
    App app;
    double momentMs = kMomentMs;

    static void SetUpTestSuite() {
        startGDIPlus();
        initFonts();
    }
    static void TearDownTestSuite() { stopGDIPlus(); }

    void SetUp() override {
        ASSERT_NE(gdiplusToken, 0u);
        app.authenticated = true;
        app.themeId = ThemeId::Midnight;
        app.theme = themeColours(ThemeId::Midnight);
        updateBrushes(app);
        app.iconImages.logoImage = opaquePicture(512, 0x30);
        const char* colours[] = {"#D85A3A", "#4A7FD0", "", "#20A4A4"};
        for (int i = 0; i < 14; ++i) {
            Json item{{"id", i},
                      {"title", "Service " + std::to_string(i)},
                      {"account", "someone" + std::to_string(i) + "@example.com"},
                      {"code", std::to_string(100000 + i * 7919)},
                      {"next_code", std::to_string(200000 + i * 104729)},
                      {"color", colours[i % 4]},
                      {"period", kPeriod},
                      // Spread over the period, half a second off every whole second, so
                      // that a paint may run up to half a second after the clock was pinned
                      // and still show the same seconds.
                      {"valid_until", kMomentMs / 1000 + std::floor(kPeriod * (i + 1) / 15) + 0.5}};
            if (i % 3 != 2) {
                const std::string ref = "/static/icons/" + std::to_string(i) + ".png";
                item["icon_uri"] = ref;
                app.iconImages.icons[ref] = opaquePicture(64, static_cast<std::uint8_t>(i * 40));
            }
            app.items.push_back(std::make_shared<Item>(std::move(item)));
        }
    }
    void TearDown() override { keepCardImages(true); }

    // Pins the service clock at `momentMs`.
    void pinClock() {
        const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
        app.serverOffsetMs = static_cast<std::int64_t>(momentMs) - wall;
    }

    void paintAt(Canvas& canvas) {
        pinClock();
        paintScreen(app, canvas.dc(), RECT{0, 0, canvas.width(), canvas.height()}, nullptr);
        GdiFlush();
    }

    // The header's clock shows the local minute. A step keeps clear of its turn, so that the
    // paints it compares show the same clock; true when it waited for one.
    static bool clearOfMinuteTurn() {
        SYSTEMTIME now;
        GetLocalTime(&now);
        if (now.wSecond < 58) return false;
        Sleep(static_cast<DWORD>((60 - now.wSecond) * 1000 - now.wMilliseconds + 100));
        return true;
    }

    static int differences(const Canvas& a, const Canvas& b) {
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                n += a.at(x, y) != b.at(x, y);
        return n;
    }
};

TEST_F(CardImages, CopiedCardsMatchCardsDrawnAfresh) {
    struct Step {
        const char* change;
        std::function<void(App&, double&)> apply;
        bool facesStay = false; // only countdowns moved: every face is copied, not drawn
    };
    const Step steps[] = {
        {"nothing", [](App&, double&) {}},
        {"a moment later, every countdown moved", [](App&, double& ms) { ms += kPeriod * 1000 / 37; }, true},
        {"a code changed in place", [](App& a, double&) { (*a.items[1])["code"] = "424242"; }},
        {"a next code changed in place", [](App& a, double&) { (*a.items[2])["next_code"] = "555123"; }},
        {"an icon arrived", [](App& a, double&) { a.iconImages.icons["/static/icons/0.png"] = opaquePicture(48, 0xC0); }},
        {"codes hidden", [](App& a, double&) { a.hideCodes = true; }},
        {"another theme",
         [](App& a, double&) {
             a.themeId = ThemeId::Daylight;
             a.theme = themeColours(ThemeId::Daylight);
             updateBrushes(a);
         }},
        {"scrolled part-way into a card", [](App& a, double&) { a.scrollY = 37; }},
        {"searched", [](App& a, double&) { a.searchText = "Service 1"; }},
        {"progress bars", [](App& a, double&) { a.countdownStyle = CountdownStyle::Progress; }},
        {"a moment later, every bar moved", [](App&, double& ms) { ms += kPeriod * 1000 / 41; }, true},
        {"a denser list", [](App& a, double&) { a.density = Density::Compact; }},
    };

    Canvas kept(kWidth, kHeight), fresh(kWidth, kHeight);
    ASSERT_TRUE(kept.ok() && fresh.ok());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        clearOfMinuteTurn();
        step.apply(app, momentMs);
        // The first paint after a change draws what changed and takes its pictures; the second
        // copies every card.
        keepCardImages(true);
        const std::uint64_t first = cardsCopied();
        paintAt(kept);
        if (step.facesStay) {
            EXPECT_EQ(cardsCopied() - first, app.cardHits.size()) << "a face was drawn again";
        }
        const std::uint64_t before = cardsCopied();
        paintAt(kept);
        EXPECT_EQ(cardsCopied() - before, app.cardHits.size()) << "not every unchanged card was copied";
        EXPECT_FALSE(app.cardHits.empty());
        const auto hits = app.cardHits;

        keepCardImages(false);
        paintAt(fresh);
        EXPECT_EQ(differences(kept, fresh), 0);
        ASSERT_EQ(app.cardHits.size(), hits.size());
        for (std::size_t i = 0; i < hits.size(); ++i) {
            EXPECT_EQ(app.cardHits[i].rect, hits[i].rect);
            EXPECT_EQ(app.cardHits[i].code, hits[i].code);
            EXPECT_EQ(app.cardHits[i].item, hits[i].item);
        }
    }
}

// A card cut off by the window's bottom edge or by the search box keeps a picture of only the
// part that was seen; when more of it shows, the card is drawn again rather than copied with a
// black band where its picture holds nothing.
TEST_F(CardImages, ACardSeenOnlyInPartIsDrawnAgainWhenMoreOfItShows) {
    struct Step {
        const char* change;
        int height;
        bool search;
    } steps[] = {
        {"the fifth card cut by the bottom edge", 673, false},
        {"the window made taller", 800, false},
        {"the search box shown", 800, true},
        {"scrolled to the end under the search box", 800, true},
        {"the search box closed", 800, false},
        {"the window made shorter again", 673, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        clearOfMinuteTurn();
        app.searchVisible = step.search;
        if (std::string(step.change).starts_with("scrolled")) app.scrollY = 100000;
        Canvas kept(kWidth, step.height), fresh(kWidth, step.height);
        ASSERT_TRUE(kept.ok() && fresh.ok());
        keepCardImages(true);
        paintAt(kept);
        keepCardImages(false);
        paintAt(fresh);
        EXPECT_EQ(differences(kept, fresh), 0);
    }
}

// The animation tick's short way: a frame brought on by drawing only the countdowns that moved,
// and a screen that was shown only the areas the tick reported, are the screen drawn afresh.
TEST_F(CardImages, ATickRedrawsOnlyMovedCountdownsAndTheScreenMatchesAFreshOne) {
    struct Step {
        const char* change;
        std::function<void(App&, double&)> apply;
        bool onlyCountdowns; // the tick may take its short way
        bool moves = true;   // some countdown's pixels changed
    };
    const auto later = [](App&, double& ms) { ms += kPeriod * 1000 / 37; };
    const Step steps[] = {
        {"nothing", [](App&, double&) {}, true, false},
        {"a moment later", later, true},
        {"a code changed in place", [](App& a, double&) { (*a.items[1])["code"] = "424242"; }, false},
        {"an icon arrived",
         [](App& a, double&) { a.iconImages.icons["/static/icons/0.png"] = opaquePicture(48, 0xC0); }, false},
        {"codes hidden", [](App& a, double&) { a.hideCodes = true; }, false},
        {"hidden, a moment later", later, true},
        {"another theme",
         [](App& a, double&) {
             a.themeId = ThemeId::Daylight;
             a.theme = themeColours(ThemeId::Daylight);
             updateBrushes(a);
         },
         false},
        {"scrolled part-way into a card", [](App& a, double&) { a.scrollY = 37; }, false},
        {"scrolled, a moment later", later, true},
        {"the keyboard focus on a card", [](App& a, double&) { a.keyboardCues = true; a.focusedCard = 1; }, false},
        {"focused, a moment later", later, true},
        {"searched", [](App& a, double&) { a.searchText = "Service 1"; }, false},
        {"an item gone", [](App& a, double&) { a.items.erase(a.items.begin() + 1); }, false},
        {"progress bars", [](App& a, double&) { a.countdownStyle = CountdownStyle::Progress; }, false},
        {"bars, a moment later", later, true},
        {"a denser list", [](App& a, double&) { a.density = Density::Compact; }, false},
        {"denser, a moment later", later, true},
    };

    const RECT client{0, 0, kWidth, kHeight};
    Canvas screen(kWidth, kHeight), fresh(kWidth, kHeight);
    ASSERT_TRUE(screen.ok() && fresh.ok());
    ShownFrame frame;
    pinClock();
    ASSERT_TRUE(paintFrame(app, frame, screen.dc(), client, nullptr));
    std::vector<Rect> changed;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        if (clearOfMinuteTurn()) {
            // The screen shows the new minute before the step, as the window's tick would.
            pinClock();
            ASSERT_TRUE(paintFrame(app, frame, screen.dc(), client, nullptr));
        }
        step.apply(app, momentMs);
        pinClock();
        changed.clear();
        const bool shortWay = advanceFrame(app, frame, client, nullptr, changed);
        EXPECT_EQ(shortWay, step.onlyCountdowns);
        if (shortWay) {
            EXPECT_EQ(!changed.empty(), step.moves);
            // The window is shown the reported areas alone.
            for (const Rect& r : changed)
                BitBlt(screen.dc(), r.left, r.top, r.width(), r.height(), frame.kept.memory.get(), r.left, r.top,
                       SRCCOPY);
        } else {
            EXPECT_TRUE(paintFrame(app, frame, screen.dc(), client, nullptr));
        }
        GdiFlush();

        keepCardImages(false);
        paintAt(fresh);
        keepCardImages(true);
        EXPECT_EQ(differences(screen, fresh), 0);
    }
}

// The same through a real window, with the window's own messages: the tick invalidates what moved,
// WM_PAINT copies it or paints afresh, and what the window shows after each tick is the screen
// drawn afresh. One step changes the list's place between a tick and the paint it asked for: the
// frame painted afresh then must reach the whole window, not only the areas the tick asked for.
class TickWindow : public CardImages {
  protected:
    static inline App* painted = nullptr;
    HWND window = nullptr;

    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == WM_PAINT && painted) {
            paint(*painted, hwnd, nullptr);
            return 0;
        }
        if (msg == WM_ERASEBKGND) return 1;
        return DefWindowProcW(hwnd, msg, wp, lp);
    }

    void SetUp() override {
        CardImages::SetUp();
        painted = &app;
        WNDCLASSW wc{};
        wc.lpfnWndProc = proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VelquinTickWindowTest";
        RegisterClassW(&wc);
        window = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight,
                                 nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(window, nullptr);
        pump();
    }
    void TearDown() override {
        if (window) DestroyWindow(window);
        painted = nullptr;
        CardImages::TearDown();
    }

    void pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        UpdateWindow(window);
        GdiFlush();
    }

    // The screen drawn afresh, into a bitmap like the window's own frame (GDI+ may blend into
    // a bitmap of the display's kind otherwise than into a DIB section).
    void paintFresh(Canvas& into) {
        KeptFrame frame;
        HDC dc = GetDC(window);
        const bool made = fitKept(frame, dc, kWidth, kHeight);
        ReleaseDC(window, dc);
        ASSERT_TRUE(made);
        keepCardImages(false);
        pinClock();
        paintScreen(app, frame.memory.get(), RECT{0, 0, kWidth, kHeight}, nullptr);
        keepCardImages(true);
        GdiFlush();
        BitBlt(into.dc(), 0, 0, kWidth, kHeight, frame.memory.get(), 0, 0, SRCCOPY);
        GdiFlush();
    }

    // What the window shows.
    void capture(Canvas& into) {
        HDC dc = GetDC(window);
        BitBlt(into.dc(), 0, 0, kWidth, kHeight, dc, 0, 0, SRCCOPY);
        ReleaseDC(window, dc);
        GdiFlush();
    }
};

TEST_F(TickWindow, WhatTheWindowShowsAfterEachTickIsTheScreenDrawnAfresh) {
    struct Step {
        const char* change;
        std::function<void(App&, double&)> beforeTick;
        std::function<void(App&)> beforePaint; // unannounced: nothing is invalidated for it
    };
    const auto later = [](App&, double& ms) { ms += kPeriod * 1000 / 37; };
    const auto none = [](App&) {};
    const Step steps[] = {
        {"a moment later", later, none},
        {"another moment later", later, none},
        {"a code changed in place", [](App& a, double&) { (*a.items[0])["code"] = "424242"; }, none},
        {"later, and the list scrolled before the paint", later, [](App& a) { a.scrollY = 41; }},
        {"a moment later, scrolled", later, none},
        {"progress bars", [](App& a, double&) { a.countdownStyle = CountdownStyle::Progress; }, none},
        {"later, and the codes hidden before the paint", later, [](App& a) { a.hideCodes = true; }},
    };

    ASSERT_NE(window, nullptr);
    Canvas shown(kWidth, kHeight), fresh(kWidth, kHeight);
    ASSERT_TRUE(shown.ok() && fresh.ok());
    pinClock();
    InvalidateRect(window, nullptr, FALSE);
    pump();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        step.beforeTick(app, momentMs);
        pinClock();
        redrawMoved(app, window, nullptr);
        step.beforePaint(app);
        pump();
        // The tick after it brings the window to the present whatever the paint did. The clock
        // may turn a minute between the window's paint and the fresh one, and on a loaded machine
        // a paint of the whole screen may outlast the half second the seconds allow: then both
        // are taken again, the service clock pinned afresh before the tick (pixels left behind by a paint stay, and
        // fail every look).
        int differing = 0;
        for (int look = 0; look < 4; ++look) {
            pinClock();
            redrawMoved(app, window, nullptr);
            pump();
            capture(shown);
            paintFresh(fresh);
            differing = differences(shown, fresh);
            if (differing == 0) break;
        }
        EXPECT_EQ(differing, 0);
    }
}

} // namespace
} // namespace velquin
