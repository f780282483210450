#include "render/quick_pick.h"

#include "render/card_layout.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velquin {
namespace {

ItemRef item(Json value) {
    return std::make_shared<Item>(std::move(value));
}

void signIn(App& app, ItemList items) {
    app.authenticated = true;
    app.items = std::move(items);
}

TEST(QuickPick, SaysWhyThereIsNothingToPick) {
    struct Case {
        const char* name;
        bool authenticated, offline;
        const char* offlineStatus;
        bool hasItems;
        std::size_t matches;
        QuickPickState state;
        std::string notice;
    };
    const Case cases[] = {
        {"signed out", false, false, "", true, 0, QuickPickState::SignedOut,
         "Sign in to Velquin to use quick pick."},
        {"offline, with the connection's status", false, true, "No connection. Retrying in 8 s.", true, 0,
         QuickPickState::Offline, "No connection. Retrying in 8 s."},
        {"offline, no status yet", false, true, "", false, 0, QuickPickState::Offline, "Velquin is offline."},
        {"codes that match", true, false, "", true, 3, QuickPickState::Codes, ""},
        {"a search that matches nothing", true, false, "", true, 0, QuickPickState::Codes,
         "No codes match your search."},
        {"an empty list", true, false, "", false, 0, QuickPickState::Codes,
         std::string(emptyListHint(false))},
    };
    for (const Case& c : cases) {
        App app;
        app.authenticated = c.authenticated;
        app.offline = c.offline;
        app.offlineStatus = c.offlineStatus;
        if (c.hasItems) app.items = {item({{"title", "Mail"}, {"code", "123456"}})};
        EXPECT_EQ(quickPickState(app), c.state) << c.name;
        EXPECT_EQ(quickPickNotice(app, c.matches), c.notice) << c.name;
    }
}

TEST(QuickPick, MatchesWhatTheMainScreenSearchShows) {
    App app;
    signIn(app, {item({{"title", "Northwind Mail"}, {"account", "demo@velquin.test"}}),
                 item({{"title", "\xc3\x84rgerlich Bank"}}), // Ärgerlich
                 item({{"title", ""}, {"account", "ops@mail.test"}}), item({{"title", "Quarry Lab"}})});
    for (const char* query : {"", "MAIL", "  mail ", "\xc3\xa4rg", "quarry", "nothing like it"})
        EXPECT_EQ(quickPickMatches(app, query), filteredItems(app.items, query)) << query;
    EXPECT_EQ(quickPickMatches(app, "mail").size(), 2u);

    // The list kept from before a sign-out or a lost connection offers nothing to pick.
    app.authenticated = false;
    EXPECT_TRUE(quickPickMatches(app, "").empty());
    app.offline = true;
    EXPECT_TRUE(quickPickMatches(app, "").empty());
}

TEST(QuickPick, KeysMoveTheSelectionAndStopAtTheEnds) {
    struct Case {
        int selected;
        QuickPickKey key;
        int count;
        int expected;
    };
    constexpr int kPage = 6; // rows in view; a page key moves 5
    const Case cases[] = {
        {0, QuickPickKey::Down, 10, 1},     {0, QuickPickKey::Up, 10, 0},
        {9, QuickPickKey::Down, 10, 9},     {4, QuickPickKey::Up, 10, 3},
        {0, QuickPickKey::PageDown, 10, 5}, {7, QuickPickKey::PageDown, 10, 9},
        {7, QuickPickKey::PageUp, 10, 2},   {3, QuickPickKey::PageUp, 10, 0},
        {5, QuickPickKey::Home, 10, 0},     {2, QuickPickKey::End, 10, 9},
        {0, QuickPickKey::Down, 1, 0},      {0, QuickPickKey::End, 0, -1},
        {-1, QuickPickKey::Down, 0, -1},    {-1, QuickPickKey::Down, 3, 0}, // nothing selected yet
    };
    for (const Case& c : cases)
        EXPECT_EQ(moveSelection(c.selected, c.key, c.count, kPage), c.expected)
            << c.selected << " key " << static_cast<int>(c.key) << " of " << c.count;
}

TEST(QuickPick, TheSelectedRowIsAlwaysInView) {
    struct Case {
        int top, selected, count, expected;
    };
    constexpr int kRows = 6;
    const Case cases[] = {
        {0, 3, 10, 0}, // already seen
        {0, 6, 10, 1}, // one below the last row seen: scrolled by one
        {0, 9, 10, 4}, // End
        {4, 2, 10, 2}, // above: it becomes the first row
        {8, 9, 10, 4}, // a top past the end (the list shrank) comes back
        {3, 0, 4, 0},  // a short list is never scrolled
        {2, -1, 0, 0}, // no rows
    };
    for (const Case& c : cases) {
        const int top = topForSelection(c.top, c.selected, c.count, kRows);
        EXPECT_EQ(top, c.expected) << c.top << " " << c.selected << " " << c.count;
        if (c.selected >= 0) {
            EXPECT_LE(top, c.selected);
            EXPECT_LT(c.selected, top + kRows);
        }
    }
}

TEST(QuickPick, HandsOutTheCodeShownAndNothingWhileCodesAreHidden) {
    constexpr double kNowMs = 1'700'000'010'000; // 10 s into a 30 s period
    const ItemRef current =
        item({{"code", "111111"}, {"next_code", "222222"}, {"valid_until", 1'700'000'020}});
    const ItemRef expired = item({{"code", "333333"},
                                  {"next_code", "444444"},
                                  {"following_code", "555555"},
                                  {"valid_until", 1'700'000'005},
                                  {"period", 30}});
    const ItemRef noCode = item({{"title", "Waiting"}});
    App app;
    signIn(app, {current, expired, noCode});

    EXPECT_EQ(codeToHandOut(app, current, kNowMs), "111111");
    // Its time ran out before the main window's tick moved it on: the next code goes out, and
    // the shared entry moves with it, so the card shows the code that was handed out.
    EXPECT_EQ(codeToHandOut(app, expired, kNowMs), "444444");
    EXPECT_EQ(str(*app.items[1], "code"), "444444");
    EXPECT_EQ(str(*app.items[1], "next_code"), "555555");
    EXPECT_EQ(codeToHandOut(app, noCode, kNowMs), std::nullopt);
    EXPECT_EQ(codeToHandOut(app, nullptr, kNowMs), std::nullopt);

    app.hideCodes = true;
    EXPECT_EQ(codeToHandOut(app, current, kNowMs), std::nullopt);
}

TEST(QuickPick, OpensCentredInTheUpperThirdOfTheMonitorsWorkArea) {
    struct Case {
        const char* name;
        Rect work;
        int w, h;
        Rect expected;
    };
    const Case cases[] = {
        {"primary, taskbar below", {0, 0, 1920, 1040}, 440, 380, {740, 156, 1180, 536}},
        {"a monitor left of the primary", {-1280, 0, 0, 1024}, 440, 380, {-860, 151, -420, 531}},
        {"a monitor above, taskbar on top", {0, -900, 1600, -40}, 440, 380, {580, -804, 1020, -424}},
        {"a work area shorter than the window", {0, 0, 800, 300}, 440, 380, {180, 0, 620, 300}},
        {"narrower than the window", {100, 0, 400, 800}, 440, 380, {100, 76, 400, 456}},
    };
    for (const Case& c : cases) {
        const Rect at = quickPickPlacement(c.work, c.w, c.h);
        EXPECT_EQ(at, c.expected) << c.name;
        EXPECT_GE(at.left, c.work.left) << c.name;
        EXPECT_GE(at.top, c.work.top) << c.name;
        EXPECT_LE(at.right, c.work.right) << c.name;
        EXPECT_LE(at.bottom, c.work.bottom) << c.name;
    }
}

TEST(QuickPick, ScalesWithTheMonitorAndHitsTheRowsDrawn) {
    for (const int dpi : {96, 120, 144, 192}) {
        const QuickPickLayout l = quickPickLayout(dpi);
        EXPECT_EQ(l.width, px(kQuickPickWidth, dpi));
        // The keys' line under the last row, and everything inside the window.
        EXPECT_GE(l.hint.top, quickPickRowRect(l, l.visibleRows - 1).bottom);
        EXPECT_LE(l.hint.bottom, l.height);
        EXPECT_LE(l.button.bottom, l.hint.top);
        EXPECT_GT(l.searchEdit.left, l.searchBox.left);
        EXPECT_LT(l.searchEdit.bottom, l.searchBox.bottom);
        const Rect first = quickPickRowRect(l, 0);
        const QuickPickRowParts parts = quickPickRowParts(first, dpi);
        // Every part inside its row, and the texts clear of the code and of the countdown.
        for (const Rect& r : {parts.icon, parts.title, parts.account, parts.code, parts.countdown}) {
            EXPECT_GE(r.left, first.left) << dpi;
            EXPECT_LE(r.right, first.right) << dpi;
            EXPECT_GE(r.top, first.top) << dpi;
            EXPECT_LE(r.bottom, first.bottom) << dpi;
        }
        EXPECT_LT(parts.title.right, parts.code.left);
        EXPECT_LT(parts.code.right, parts.countdown.left);
        EXPECT_EQ(parts.countdown.width(), parts.countdown.height());

        // Scrolled two rows down: the second row drawn is match 3.
        const Rect second = quickPickRowRect(l, 1);
        EXPECT_EQ(quickPickRowAt(l, 2, 10, second.left + 1, second.top), 3);
        EXPECT_EQ(quickPickRowAt(l, 2, 10, second.left + 1, second.bottom - 1), 3);
        EXPECT_EQ(quickPickRowAt(l, 0, 10, l.width / 2, l.searchBox.top + 1), std::nullopt);
        // Only rows that exist are hit: two matches leave the third row's place empty.
        const Rect third = quickPickRowRect(l, 2);
        EXPECT_EQ(quickPickRowAt(l, 0, 2, third.left + 1, third.top + 1), std::nullopt);
    }
}

} // namespace
} // namespace velquin
