// The real main window end to end: start-up's window and App record, the program's service
// client over TLS to the stand-in service, driven by posted messages through the program's own
// message routing (Enter rule and dialog keys included).
#include "menus/menu_model.h"
#include "service/actions.h"
#include "service/api.h"
#include "service/api_win.h"
#include "session/flow.h"
#include "service/text_win.h"
#include "session/async.h"
#include "session/timing.h"
#include "shell/main_wndproc_win.h"
#include "session/host.h"
#include "shell/host_win.h"
#include "shell/startup_win.h"
#include "tests/support/main_window_win.h"

#include <gtest/gtest.h>

#include <cstring>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace velquin {
namespace {

class MainWindow : public testsupport::MainWindowTest {
protected:
    std::size_t sessionChecks() { return service->requests("/native/session/").size(); }

    // Signed in with the demo account and the stand-in's list drawn as cards.
    void signIn() {
        startSignedIn();
        ASSERT_TRUE(run([&] { return !app->cardHits.empty(); }));
    }

    // The API actions the stand-in received, in order.
    std::vector<std::string> actions() {
        std::vector<std::string> out;
        for (const Json& r : service->requests("/app/api/"))
            out.push_back(str(member(r, "json"), "action"));
        return out;
    }

    // Sets the stand-in's clock so that codes of 30 seconds end `ms` from now.
    bool codesOf30SecondsEndIn(long long ms) {
        const long long wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();
        const long long offset = 30'000 - (wallMs + ms) % 30'000;
        return boolv(service->call("POST", "/__control/clock", Json{{"offset_ms", offset}}), "ok");
    }

    void postWheel(int delta) {
        PostMessageW(app->hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(delta))), 0);
    }

    static void holdControl(bool down) {
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        keys[VK_CONTROL] = down ? 0x80 : 0;
        SetKeyboardState(keys);
    }

    void type(WindowHandle box, const wchar_t* text) { SetWindowTextW(box, text); }
};

using testsupport::clipboardText;

bool copyTextToClipboard(std::string_view text) {
    if (!OpenClipboard(nullptr)) return false;
    EmptyClipboard();
    const std::wstring wide = w(text);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(wchar_t));
    bool ok = false;
    if (memory) {
        std::memcpy(GlobalLock(memory), wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
        GlobalUnlock(memory);
        ok = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
        if (!ok) GlobalFree(memory);
    }
    CloseClipboard();
    return ok;
}


TEST_F(MainWindow, FirstStartSignsInByEnterAndShowsTheList) {
    ASSERT_TRUE(boolv(service->call("POST", "/__control/clock", Json{{"offset_ms", 90'000}}), "ok"));
    start();
    EXPECT_TRUE(IsWindowVisible(app->hwnd));
    EXPECT_TRUE(app->offline);
    EXPECT_EQ(app->offlineStatus, "Connecting to Velquin\u2026");

    ASSERT_TRUE(run([&] { return !app->offline && !app->connectionLoading; }));
    EXPECT_FALSE(app->authenticated);
    EXPECT_EQ(app->loginMode, SignInMode::Password);
    EXPECT_EQ(app->loginStatus, "");
    EXPECT_EQ(GetFocus(), app->email);

    type(app->email, L"  demo@velquin.test ");
    type(app->password, L"not the password");
    PostMessageW(app->password, WM_KEYDOWN, VK_RETURN, 0); // Enter in a box submits the form
    ASSERT_TRUE(run([&] { return app->loginStatus != "Signing in..." && !app->loginStatus.empty(); }));
    EXPECT_FALSE(app->authenticated);
    EXPECT_EQ(app->loginStatus, "The e-mail address or password is not correct."); // the service's own words

    type(app->password, L"velquin-demo-2fa");
    PostMessageW(app->hwnd, WM_COMMAND, 2005, 0);
    ASSERT_TRUE(run([&] { return app->authenticated; })) << app->loginStatus;
    EXPECT_FALSE(app->offline);
    const Json items = member(service->call("GET", "/__control/items"), "items");
    EXPECT_EQ(app->items.size(), items.size());
    EXPECT_NEAR(app->serverOffsetMs, 90'000, 2'000);

    // Signed in, Enter is an ordinary key for the window again: the loop lets it through and
    // nothing is submitted.
    const MSG enter{app->hwnd, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    const auto logins = service->requests("/native/login/").size();
    EXPECT_FALSE(preTranslate(*app, enter));
    PostMessageW(app->hwnd, WM_KEYDOWN, VK_RETURN, 0);
    run([] { return false; }, 300); // give it time to be handled
    EXPECT_EQ(service->requests("/native/login/").size(), logins);
    EXPECT_TRUE(app->authenticated);

    // The painted cards ask for their icons: the stand-in's icons arrive as bitmaps.
    ASSERT_TRUE(run(
        [&] {
            std::lock_guard lock(app->iconImages.iconMu);
            return !app->iconImages.icons.empty();
        },
        20000));

    // A click on a card's code puts exactly that card's code on the clipboard; with the codes
    // hidden, a click copies nothing.
    wireWin32System(app->host);
    ASSERT_TRUE(run([&] { return app->cardHits.size() >= 2; }));
    const CardHit hit = app->cardHits[1];
    const std::string code = str(*hit.item, "code");
    const auto centre = [](const Rect& r) { return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2); };
    const auto clickAt = [&](const Rect& r) {
        PostMessageW(app->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, centre(r));
        PostMessageW(app->hwnd, WM_LBUTTONUP, 0, centre(r));
    };
    clickAt(hit.code);
    ASSERT_TRUE(run([&] { return clipboardText() == code; })) << clipboardText() << " vs " << code;
    ASSERT_TRUE(copyTextToClipboard("untouched"));
    app->hideCodes = true;
    clickAt(hit.code);
    run([] { return false; }, 300); // the click has been handled
    EXPECT_EQ(clipboardText(), "untouched");
    app->hideCodes = false;

    // A release with no press (the press closed a menu or a dialog), or a press on one card let
    // go on another, is no click.
    PostMessageW(app->hwnd, WM_LBUTTONUP, 0, centre(hit.code));
    PostMessageW(app->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, centre(app->cardHits[0].code));
    PostMessageW(app->hwnd, WM_LBUTTONUP, 0, centre(hit.code));
    run([] { return false; }, 300);
    EXPECT_EQ(clipboardText(), "untouched");
    EXPECT_FALSE(app->pressAt) << "the press is forgotten once the button is up";
}

// A card scrolled partly under the header is hit only where it is seen: a click on the header
// over the hidden part of its code copies nothing (nor opens its form).
TEST_F(MainWindow, AClickOnTheHeaderNeverReachesACardHiddenUnderIt) {
    signIn();
    wireWin32System(app->host);
    const int listTop = app->cardHits.front().rect.top; // not scrolled yet
    const Rect code = app->cardHits.front().code;
    // Scrolled so the first card's code starts just under the header's lower edge.
    const int notches = (code.top - listTop) / 40 + 1;
    for (int i = 0; i < notches; ++i)
        postWheel(-120);
    ASSERT_TRUE(run([&] { return app->cardHits.front().code.top < listTop && app->cardHits.front().code.bottom > listTop; }));
    const Rect hidden = app->cardHits.front().code;
    ASSERT_TRUE(copyTextToClipboard("untouched"));
    const LPARAM at = MAKELPARAM((hidden.left + hidden.right) / 2, listTop - 2);
    PostMessageW(app->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(app->hwnd, WM_LBUTTONUP, 0, at);
    run([] { return false; }, 300);
    EXPECT_EQ(clipboardText(), "untouched");
    EXPECT_FALSE(FindWindowW(nullptr, L"Customize Code"));
    // Below the list's top the same card's code is copied as ever.
    const LPARAM seen = MAKELPARAM((hidden.left + hidden.right) / 2, listTop + 2);
    PostMessageW(app->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, seen);
    PostMessageW(app->hwnd, WM_LBUTTONUP, 0, seen);
    EXPECT_TRUE(run([&] { return clipboardText() == str(*app->cardHits.front().item, "code"); })) << clipboardText();
}

// A copied code leaves the clipboard a few seconds after it expires, and whatever the app copied
// goes when it exits; what the user copied since stays through both.
TEST_F(MainWindow, ACopiedCodeLeavesTheClipboardAfterItExpiresButWhatTheUserCopiedStays) {
    // A few seconds after sign-in, codes of 30 seconds expire.
    ASSERT_TRUE(codesOf30SecondsEndIn(10'000));
    signIn();
    wireWin32System(app->host);
    const auto clickCode = [&](const CardHit& hit) {
        const LPARAM at = MAKELPARAM((hit.code.left + hit.code.right) / 2, (hit.code.top + hit.code.bottom) / 2);
        PostMessageW(app->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(app->hwnd, WM_LBUTTONUP, 0, at);
    };
    // A card whose code has a few seconds left.
    std::optional<CardHit> soon;
    ASSERT_TRUE(run(
        [&] {
            for (const CardHit& hit : app->cardHits)
                if (const int left = remainingSeconds(*app, *hit.item); left >= 2 && left <= 6) soon = hit;
            return soon.has_value();
        },
        35000));
    const std::string code = str(*soon->item, "code");
    const auto expires = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(static_cast<int>(secondsLeftAt(*soon->item, serviceNowMs(*app)) * 1000));
    clickCode(*soon);
    ASSERT_TRUE(run([&] { return clipboardText() == code; })) << clipboardText();
    ASSERT_TRUE(run([&] { return clipboardText().empty(); }, 20000)) << "the expired code is still on the clipboard";
    EXPECT_GE(std::chrono::steady_clock::now(), expires) << "cleared while the code was still valid";

    // Copied since by someone else: it stays when the code's time is up, and at the exit.
    clickCode(app->cardHits.front());
    ASSERT_TRUE(run([&] { return clipboardText() == str(*app->cardHits.front().item, "code"); }));
    ASSERT_TRUE(app->clipboardClaim);
    ASSERT_TRUE(copyTextToClipboard("the user's own"));
    app->clipboardClaim->clearAt = std::chrono::steady_clock::now();
    PostMessageW(app->hwnd, WM_TIMER, kClipboardTimer, 0);
    idle(300);
    EXPECT_EQ(clipboardText(), "the user's own");
    EXPECT_FALSE(app->clipboardClaim) << "the claim outlived its time";

    // Still the app's at the exit: it goes with the app.
    clickCode(app->cardHits.front());
    ASSERT_TRUE(run([&] { return clipboardText() == str(*app->cardHits.front().item, "code"); }));
    close();
    EXPECT_EQ(clipboardText(), "") << "the code outlived the app";
}

// Minimised, hidden or covered, nobody sees the countdowns: the tick sleeps until a code is due to
// move on (a covered window looks again each second) instead of waking 30 times a second, the
// codes still move on when they expire, and once the window shows again it ticks for them again.
TEST_F(MainWindow, AWindowNobodySeesTicksOnlyWhenACodeMovesOn) {
    ASSERT_TRUE(codesOf30SecondsEndIn(18'000));
    signIn();
    // The program's own routing, counting the animation ticks on the way.
    const auto ticksOver = [&](int ms) {
        int ticks = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) continue;
                if (msg.message == WM_TIMER && msg.hwnd == app->hwnd && msg.wParam == kAnimationTimer) ++ticks;
                pumpOne(*app, msg);
            }
            MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        }
        return ticks;
    };
    EXPECT_GE(ticksOver(1500), 10) << "the visible window's countdowns stopped";

    // Another window over the whole screen, as a full-screen video or a maximised editor.
    HWND cover = nullptr;
    const struct Way {
        const char* what;
        WindowSight sight;
        std::function<void()> hide, show;
    } ways[] = {
        {"minimised", WindowSight::Unseen, [&] { ShowWindow(app->hwnd, SW_MINIMIZE); },
         [&] { ShowWindow(app->hwnd, SW_RESTORE); }},
        {"hidden", WindowSight::Unseen, [&] { ShowWindow(app->hwnd, SW_HIDE); },
         [&] { ShowWindow(app->hwnd, SW_SHOW); }},
        {"covered", WindowSight::Covered,
         [&] {
             cover = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"cover", WS_POPUP | WS_VISIBLE, -50, -50,
                                     GetSystemMetrics(SM_CXSCREEN) + 100, GetSystemMetrics(SM_CYSCREEN) + 100,
                                     nullptr, nullptr, nullptr, nullptr);
         },
         [&] { DestroyWindow(cover); }},
    };
    bool movedOnUnseen = false;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        way.hide();
        // A covered window finds out at its next look, within half a second.
        ASSERT_TRUE(run([&] { return app->sight == way.sight; }, 3000));
        const ItemRef first = app->items.front();
        const std::string before = str(*first, "code");
        const int left = remainingSeconds(*app, *first);
        EXPECT_LE(ticksOver(1500), way.sight == WindowSight::Covered ? 3 : 6)
            << "the unseen window still ticks for its countdowns";
        // The code's end passes while unseen (once is enough to wait for): it moves on all the same.
        if (!movedOnUnseen && left > 3) {
            ASSERT_TRUE(run([&] { return str(*first, "code") != before; }, 35000)) << "the code did not move on";
            movedOnUnseen = true;
        }
        way.show();
        ASSERT_TRUE(run([&] { return app->sight == WindowSight::Seen; }, 3000));
        EXPECT_GE(ticksOver(1500), 10) << "the countdowns did not start again";
    }
    EXPECT_TRUE(movedOnUnseen) << "no code ended while the window was unseen";
}

TEST_F(MainWindow, WhatTheUserCopiedAfterACodeStaysWhenTheAppExits) {
    signIn();
    wireWin32System(app->host);
    const CardHit hit = app->cardHits.front();
    const LPARAM at = MAKELPARAM((hit.code.left + hit.code.right) / 2, (hit.code.top + hit.code.bottom) / 2);
    PostMessageW(app->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(app->hwnd, WM_LBUTTONUP, 0, at);
    ASSERT_TRUE(run([&] { return clipboardText() == str(*hit.item, "code"); }));
    ASSERT_TRUE(copyTextToClipboard("the user's own"));
    close();
    EXPECT_EQ(clipboardText(), "the user's own");
}

TEST_F(MainWindow, WheelScrollsTheListAndStopsWithTheLastCardAtTheBottom) {
    signIn();
    RECT client{};
    GetClientRect(app->hwnd, &client);
    ASSERT_GT(app->maxScroll, 120) << "the seed list should not fit the window";
    const int listTop = app->cardHits.front().rect.top; // not scrolled yet

    postWheel(-120); // one notch toward the end: 40 pixels
    ASSERT_TRUE(run([&] { return app->cardHits.front().rect.top == listTop - 40; }));
    EXPECT_EQ(app->scrollY, 40);

    for (int i = 0; i < 60; ++i)
        postWheel(-120);
    ASSERT_TRUE(run([&] { return app->scrollY == app->maxScroll && app->cardHits.back().item == app->items.back(); }));
    // Scrolled to the end, the last card sits 18 pixels above the bottom (12 of gap and 6 of margin).
    EXPECT_EQ(app->cardHits.back().rect.bottom, client.bottom - 18);
    const int end = app->maxScroll;
    postWheel(-120);
    run([] { return false; }, 300); // handled and painted
    EXPECT_EQ(app->scrollY, end);

    postWheel(120);
    ASSERT_TRUE(run([&] { return app->scrollY == end - 40; }));
}

TEST_F(MainWindow, CtrlRFetchesTheListAgainAndTheChangedListIsDrawn) {
    signIn();
    // No code may expire while the list changes behind the window's back: that would start a
    // poll, which would see the new revision and fetch the list by itself.
    const auto soonest = [&] {
        int s = 1 << 30;
        for (const ItemRef& item : app->items)
            s = std::min(s, remainingSeconds(*app, *item));
        return s;
    };
    ASSERT_TRUE(run([&] { return soonest() >= 4 && !app->polling; }, 15000));
    const std::size_t shown = app->items.size();
    const int maxScroll = app->maxScroll;

    ASSERT_TRUE(boolv(service->call("POST", "/__control/log/clear"), "ok"));
    holdControl(false); // whatever state this thread's keyboard started in
    PostMessageW(app->hwnd, WM_KEYDOWN, 'R', 0); // R without Ctrl: nothing is fetched
    run([] { return false; }, 300);
    // (The minute's poll may land in this moment; it fetches nothing while the list is unchanged.)
    const std::vector<std::string> afterR = actions();
    EXPECT_EQ(std::count(afterR.begin(), afterR.end(), "list"), 0);
    // The typed "r" went into the search box instead; closing it shows the whole list again.
    ASSERT_TRUE(app->searchVisible);
    EXPECT_EQ(app->searchText, "r");
    PostMessageW(app->hwnd, WM_COMMAND, cmd::Search, 0);
    ASSERT_TRUE(run([&] { return !app->searchVisible && app->maxScroll == maxScroll; }));

    ASSERT_TRUE(app->client->api("add", addCodeFields("Refreshed Example", "JBSWY3DPEHPK3PXP")));
    ASSERT_TRUE(boolv(service->call("POST", "/__control/log/clear"), "ok"));
    holdControl(true);
    PostMessageW(app->hwnd, WM_KEYDOWN, 'R', 0);
    const bool refreshed = run([&] { return app->items.size() == shown + 1 && app->maxScroll > maxScroll; });
    holdControl(false);
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(actions(), std::vector<std::string>{"list"});
    EXPECT_EQ(str(*app->items.back(), "title"), "Refreshed Example");
    // Drawn: one more row of cards (one column at this width).
    EXPECT_EQ(app->maxScroll, maxScroll + app->cardHits.front().rect.height() + 12);
}

TEST_F(MainWindow, UnreachableServiceEndsOnRetryWhichThenConnects) {
    service->fault(Json{{"path", "/native/session/"}, {"mode", "drop"}, {"count", 100}});
    start();
    // Enter while connecting starts no second cycle: at most one check a second.
    PostMessageW(app->hwnd, WM_KEYDOWN, VK_RETURN, 0);
    PostMessageW(app->hwnd, WM_COMMAND, 2005, 0);
    ASSERT_TRUE(run([&] { return !app->connectionLoading; }, 20000));
    EXPECT_TRUE(app->offline);
    EXPECT_EQ(app->offlineStatus, "Check your internet connection, then try again.");
    EXPECT_EQ(GetFocus(), app->submit);
    EXPECT_TRUE(IsWindowVisible(app->submit));
    EXPECT_LE(sessionChecks(), 11u);
    EXPECT_GE(sessionChecks(), 5u);

    ASSERT_TRUE(boolv(service->call("POST", "/__control/faults/clear"), "ok"));
    PostMessageW(app->hwnd, WM_COMMAND, 2005, 0); // Retry
    ASSERT_TRUE(run([&] { return !app->offline; }));
    EXPECT_FALSE(app->authenticated); // no stored session: the sign-in form
}

TEST_F(MainWindow, ClosingDuringACycleStopsTheAttempts) {
    service->fault(Json{{"path", "/native/session/"}, {"mode", "drop"}, {"count", 100}});
    start();
    ASSERT_TRUE(run([&] { return sessionChecks() >= 2; }));
    close();
    const auto seen = sessionChecks();
    Sleep(2500); // a live cycle would have made two more attempts by now
    EXPECT_EQ(sessionChecks(), seen);
}

} // namespace
} // namespace velquin
